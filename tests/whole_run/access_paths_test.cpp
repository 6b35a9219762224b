// Runs on the kept records and narrowed scans against the same runs on plain access paths: every
// console byte, file byte and errorlevel must agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "board_builder.h"
#include "in_process.h"
#include "platform/posix_file_system.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int level;
    std::string console;
    std::map<std::string, std::string> files;
};

Outcome run_with(bool plain, const std::function<void(const fs::path&)>& make_board)
{
    fixture::TempDir dir;
    make_board(dir.path());
    veldorin::PosixFileSystem files;
    fixture::InProcessRun run = fixture::run_in_process(dir.path(), files, {.plain_record_access = plain});
    return {run.level, fixture::mask_stamps(run.console), fixture::snapshot(dir.path())};
}

void expect_same_run(const std::function<void(const fs::path&)>& make_board)
{
    Outcome plain = run_with(true, make_board);
    Outcome kept = run_with(false, make_board);
    EXPECT_EQ(kept.level, plain.level);
    EXPECT_EQ(kept.console, plain.console);
    EXPECT_EQ(kept.files, plain.files);
}

// Many boards, each scanned by several entries with different groups, so
// that later scans of a board meet messages the earlier ones kept, deleted
// or passed over, and copies that land on scanned boards.
void busy_board(const fs::path& dir, std::size_t header_bytes_kept)
{
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail");
    for (int b = 2; b <= 6; ++b)
        board.area(b, "Area " + std::to_string(b));
    const char* const people[] = {"John Doe", "  maria   schulz", "Anna Berger", "Nobody Here",
                                  "Peter Pan", "JOHN DOE "};
    for (int i = 0; i < 150; ++i) {
        fixture::Message m;
        m.board = static_cast<std::uint8_t>(2 + i % 5);
        m.to = people[i % 6];
        m.text = "Text " + std::to_string(i) + "\r";
        if (i % 17 == 0)
            m.msg_attr = 0x80;
        if (i % 23 == 0)
            m.index_number = -1;
        board.message(m);
    }
    board.write(dir);
    if (header_bytes_kept > 0)
        fs::resize_file(dir / "MSGHDR.BBS", header_bytes_kept);
    fixture::write_file(dir / "S.SCR",
                        std::string("NAME John Doe @1, NODE 2:310/7, KEEP\n"
                                    "NAME Maria Schulz @2, BOARD #3 FILE MARIA.TXT, DELETE\n"
                                    "NAME Anna Berger @1 @2, NODE 2:310/9.1 BOARD #6\n"
                                    "NAME Peter Pan, FILE PETER.TXT, KEEP\n"
                                    "NAME John Doe, FILE NEVER.TXT\n"
                                    "FROMBOARD #2 @1, NODE\n"
                                    "FROMBOARD #3, NODE BOARD FILE\n"
                                    "FROMBOARD #2, NODE BOARD FILE\n"
                                    "FROMBOARD #6 @2, BOARD FILE\n"
                                    "FROMBOARD #3 @1, NODE FILE, PRIVATE\n"
                                    "FROMBOARD #4, FILE\n"
                                    "FROMBOARD #6, NODE BOARD FILE, KILL\n"
                                    "FROMBOARD #5 @3, NODE\n"
                                    "FROMBOARD #5, NODE BOARD FILE\n"
                                    // Later scans of boards already scanned: one whose groups
                                    // meet no name's, and ones that meet messages kept,
                                    // deleted or marked before the run.
                                    "FROMBOARD #5 @3, NODE\n"
                                    "FROMBOARD #2, NODE BOARD FILE\n"
                                    "FROMBOARD #3 @2, BOARD\n"
                                    "FROMBOARD #6, FILE\n"));
}

TEST(AccessPaths, KeptRecordsAndNarrowedScansChangeNothing)
{
    expect_same_run([](const fs::path& dir) { busy_board(dir, 0); });
}

TEST(AccessPaths, AHeaderMissingLateInTheFileFailsAtTheSamePoint)
{
    // MSGHDR.BBS ends inside the headers of the later messages: the run must
    // get exactly as far on both paths before it fails.
    for (std::size_t kept : {187u * 100, 187u * 130 + 50, 187u * 64, 187u * 65})
        expect_same_run([kept](const fs::path& dir) { busy_board(dir, kept); });
}

}  // namespace
