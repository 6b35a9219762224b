// A job on a file system that fills up at different points: every run that ends early leaves a
// consistent base and whole export blocks, and finishing the job elsewhere gives the full result.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "base_check.h"
#include "board_builder.h"
#include "in_process.h"
#include "run_binary.h"
#include "small_tmpfs.h"

namespace {

namespace fs = std::filesystem;

const char* const SCRIPT =
    "NAME John Doe, NODE 2:310/7, KEEP\n"
    "NAME Maria Schulz, BOARD #4 FILE SHARED.TXT, DELETE\n"
    "NAME Anna Berger, NODE 2:310/9.2 BOARD #4 FILE SHARED.TXT\n"
    "FROMBOARD #2, NODE BOARD FILE\n"
    "FROMBOARD #3, NODE FILE\n";

void write_board(const fs::path& dir)
{
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(2, "General").area(3, "Sysop").area(4, "Privmail");
    const char* const people[] = {"John Doe", "Maria Schulz", "Anna Berger"};
    for (int i = 0; i < 12; ++i) {
        fixture::Message m;
        m.board = static_cast<std::uint8_t>(i % 4 == 3 ? 3 : 2);
        m.to = people[i % 3];
        m.text = "Message " + std::to_string(i) + "\r" +
                 std::string(static_cast<std::size_t>(1500 + 700 * i), static_cast<char>('a' + i)) + "\r";
        board.message(m);
    }
    board.write(dir);
    fixture::write_file(dir / "S.SCR", std::string(SCRIPT));
}

using fixture::snapshot;

int run_in(const fs::path& dir, std::string* output = nullptr, std::string* notices = nullptr)
{
    fixture::InProcessRun run = fixture::run_in_process(dir);
    if (output != nullptr)
        *output = run.console;
    if (notices != nullptr)
        *notices = run.notices;
    return run.level;
}

TEST(FullDisk, JobEndsCleanlyWhereverTheDiskFills)
{
    fixture::TempDir scratch;
    if (const std::string why = fixture::why_no_small_file_system(scratch.path()); !why.empty())
        GTEST_SKIP() << why;

    fixture::TempDir reference;
    write_board(reference.path());
    ASSERT_EQ(run_in(reference.path()), 1);
    const std::map<std::string, std::string> finished = snapshot(reference.path());
    std::size_t board_bytes = 0;
    {
        fixture::TempDir fresh;
        write_board(fresh.path());
        for (const auto& [name, bytes] : snapshot(fresh.path()))
            board_bytes += (bytes.size() + 4095) / 4096 * 4096;
    }

    int ended_early = 0, completed = 0, changed_nothing = 0;
    std::map<std::string, int> texts;  // where the disk filled
    const std::string end_of_block = std::string(79, '=') + "\r\n";
    for (std::size_t size = board_bytes + 4096; size <= board_bytes + 40 * 4096; size += 4096) {
        SCOPED_TRACE("file system of " + std::to_string(size) + " bytes");
        fs::path mount_point = scratch / ("fs" + std::to_string(size));
        fixture::SmallFileSystem small(mount_point, size);
        ASSERT_TRUE(small.mounted());
        write_board(mount_point);
        std::string output, notices;
        int level = run_in(mount_point, &output, &notices);
        if (level == 1) {
            ++completed;
            // The disk may have filled as the queue was written: the mail is
            // in the base all the same.
            EXPECT_TRUE(fixture::same_but_queues(snapshot(mount_point), finished, {}));
            continue;
        }
        ++ended_early;
        ASSERT_EQ(level, 3) << output;
        std::string masked = fixture::mask_stamps(output);
        bool write_failure = masked.find("\nError when writing to file <") != std::string::npos ||
                             masked.find("\nError writing to ASCII file <SHARED.TXT>!") != std::string::npos;
        EXPECT_TRUE(write_failure) << masked;
        texts[masked.substr(masked.rfind("\nError"), masked.find('\n', masked.rfind("\nError") + 1) -
                                                     masked.rfind("\nError"))]++;
        fixture::expect_base_consistent(mount_point);
        std::map<std::string, std::string> after = snapshot(mount_point);
        // A run that says it changed nothing leaves no empty file of its
        // FILE items behind either.
        if (notices.find("nothing was changed") != std::string::npos) {
            ++changed_nothing;
            EXPECT_EQ(after.count("SHARED.TXT"), 0u) << notices;
        }
        const std::string& partial = after["SHARED.TXT"];
        const std::string& complete = finished.at("SHARED.TXT");
        EXPECT_EQ(complete.compare(0, partial.size(), partial), 0) << "export is no prefix";
        EXPECT_TRUE(partial.empty() || (partial.size() >= end_of_block.size() &&
                                        partial.compare(partial.size() - end_of_block.size(),
                                                        end_of_block.size(), end_of_block) == 0))
            << "export ends inside a block";

        // With room again, a second run finishes the job exactly.
        fixture::TempDir roomy;
        fs::copy(mount_point, roomy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        int second = run_in(roomy.path());
        EXPECT_TRUE(second == 0 || second == 1);
        EXPECT_TRUE(fixture::same_but_queues(snapshot(roomy.path()), finished, {}));
        if (HasFailure())
            break;
    }
    EXPECT_GT(ended_early, 3);
    EXPECT_GT(completed, 0);
    RecordProperty("ended_early", ended_early);
    RecordProperty("changed_nothing", changed_nothing);
    RecordProperty("failure_texts", static_cast<int>(texts.size()));
}

// A board of 2,726 messages on a disk with 0 to 8 pages left, where the
// journal, which holds MSGINFO.BBS and MSGIDX.BBS whole, does not fit, and
// with a few dozen more, where the journal fits and the run's own writes do
// not: either way the run ends with the base in step, and once the disk has
// room again one more run gives exactly what one run gives.
void write_large_board(const fs::path& dir)
{
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(2, "General");
    for (int i = 0; i < 2726; ++i) {
        fixture::Message m;
        m.board = 2;
        m.to = i % 3 == 0 ? "John Doe" : "Somebody Else";
        m.text = "Message " + std::to_string(i) + "\r";
        board.message(m);
    }
    board.write(dir);
    fixture::write_file(dir / "S.SCR", std::string("DISPLAYLOG NO\nNAME John Doe, NODE 2:310/7, DELETE\n"
                                                   "FROMBOARD #2, NODE\n"));
}

TEST(FullDisk, AlmostNoPagesLeftEndTheRunInStepAndRoomFinishesIt)
{
    fixture::TempDir scratch;
    if (const std::string why = fixture::why_no_small_file_system(scratch.path()); !why.empty())
        GTEST_SKIP() << why;
    fixture::TempDir reference;
    write_large_board(reference.path());
    ASSERT_EQ(run_in(reference.path()), 1);
    const std::map<std::string, std::string> finished = snapshot(reference.path());

    for (unsigned long free_pages : {0, 1, 2, 3, 4, 5, 6, 7, 8, 80, 100, 120, 140, 160}) {
        SCOPED_TRACE(std::to_string(free_pages) + " pages free");
        fs::path mount_point = scratch / ("pages" + std::to_string(free_pages));
        fixture::SmallFileSystem small(mount_point, 8 << 20);
        ASSERT_TRUE(small.mounted());
        write_large_board(mount_point);
        ASSERT_NO_FATAL_FAILURE(fixture::fill_all_but(mount_point, free_pages));

        std::string output;
        int level = run_in(mount_point, &output);
        EXPECT_TRUE(level == 1 || level == 3) << output;
        fs::remove(mount_point / "FILLER");
        fixture::expect_base_consistent(mount_point);
        int second = run_in(mount_point);
        EXPECT_TRUE(second == 0 || second == 1);
        EXPECT_EQ(snapshot(mount_point), finished);
        if (HasFailure())
            break;
    }
}

}  // namespace
