// The export queues beside the base, kept as the board software and the
// message editors keep them: netmail and echomail the run writes join
// NETMAIL.BBS and ECHOMAIL.BBS, deleted originals leave them, and a queue
// that cannot be had costs one line and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;

std::string queue(std::vector<int> positions, std::optional<char> odd = std::nullopt)
{
    std::string bytes;
    for (int position : positions) {
        bytes += static_cast<char>(position & 0xFF);
        bytes += static_cast<char>(position >> 8);
    }
    if (odd)
        bytes += *odd;
    return bytes;
}

// Positions 0 to 3: John Doe's message (netmail, deleted), an echomail for
// somebody else, Maria Schulz's (copied into board 6, deleted) and Anna
// Berger's (netmail, kept). The run appends John's netmail at 4, Maria's
// copy at 5 and Anna's netmail at 6.
fixture::Board queue_board(std::uint8_t maria_attr)
{
    fixture::Board board = standard_board();
    board.message(message_to("John Doe"));
    fixture::Message other = message_to("Somebody Else");
    other.msg_attr = 0x20;
    board.message(other);
    fixture::Message maria = message_to("Maria Schulz");
    maria.msg_attr = maria_attr;
    board.message(maria);
    board.message(message_to("Anna Berger"));
    return board;
}

const char* const QUEUE_SCRIPT =
    "DISPLAYLOG NO\n"
    "NAME John Doe, NODE 2:310/7, DELETE\n"
    "NAME Maria Schulz, BOARD #6, DELETE\n"
    "NAME Anna Berger, NODE 2:310/9, KEEP\n"
    "FROMBOARD #5, NODE BOARD\n";

TEST(ExportQueues, TheRunsMailJoinsThemAndDeletedOriginalsLeaveThem)
{
    struct Case {
        const char* what;
        std::uint8_t maria_attr;  // 0x20: unsent echomail, which her copy keeps
        std::vector<std::pair<std::string, std::string>> before;
        std::vector<std::pair<std::string, std::optional<std::string>>> after;  // nullopt: no such file
    };
    const Case cases[] = {
        {"no queues yet", 0x20, {}, {{"NETMAIL.BBS", queue({4, 6})}, {"ECHOMAIL.BBS", queue({5})}}},
        {"queued originals, an odd trailing byte",
         0x20,
         {{"NETMAIL.BBS", queue({0, 3}, 'Z')}, {"ECHOMAIL.BBS", queue({1, 2})}},
         {{"NETMAIL.BBS", queue({3, 4, 6}, 'Z')}, {"ECHOMAIL.BBS", queue({1, 5})}}},
        // As in the repair and the pack: the file stays, so that a rollback
        // always puts it back as it was.
        {"a queue left with no entry stays, empty",
         0,
         {{"ECHOMAIL.BBS", queue({2, 2})}},
         {{"NETMAIL.BBS", queue({4, 6})}, {"ECHOMAIL.BBS", ""}}},
        {"a position listed already is not listed twice",
         0,
         {{"NETMAIL.BBS", queue({6})}},
         {{"NETMAIL.BBS", queue({6, 4})}, {"ECHOMAIL.BBS", std::nullopt}}},
        {"a queue in another case is the queue",
         0x20,
         {{"netmail.bbs", queue({3})}, {"Echomail.Bbs", queue({1})}},
         {{"netmail.bbs", queue({3, 4, 6})},
          {"Echomail.Bbs", queue({1, 5})},
          {"NETMAIL.BBS", std::nullopt},
          {"ECHOMAIL.BBS", std::nullopt}}},
        {"an empty queue file is written like any other",
         0,
         {{"NETMAIL.BBS", ""}, {"ECHOMAIL.BBS", ""}},
         {{"NETMAIL.BBS", queue({4, 6})}, {"ECHOMAIL.BBS", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        prepare(dir, queue_board(c.maria_attr), QUEUE_SCRIPT);
        for (const auto& [name, bytes] : c.before)
            fixture::write_file(dir / name, bytes);
        fixture::RunResult result = checked_run(dir);
        EXPECT_EQ(result.exit_status, 1) << result.output;
        EXPECT_EQ(result.errors, "");
        for (const auto& [name, bytes] : c.after) {
            SCOPED_TRACE(name);
            if (!bytes) {
                EXPECT_FALSE(fs::exists(dir / name));
                continue;
            }
            ASSERT_TRUE(fs::exists(dir / name));
            EXPECT_EQ(fixture::read_text_file(dir / name), *bytes);
        }
    }
}

TEST(ExportQueues, ANewQueueTakesTheCaseOfTheHeaderFile)
{
    fixture::TempDir dir;
    prepare(dir, queue_board(0x20), QUEUE_SCRIPT);
    for (const char* name : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"}) {
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fs::rename(dir / name, dir / lower);
    }
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 1) << result.output;
    EXPECT_EQ(fixture::read_text_file(dir / "netmail.bbs"), queue({4, 6}));
    EXPECT_EQ(fixture::read_text_file(dir / "echomail.bbs"), queue({5}));
    EXPECT_FALSE(fs::exists(dir / "NETMAIL.BBS"));
    EXPECT_FALSE(fs::exists(dir / "ECHOMAIL.BBS"));
}

// A run whose mail no queue lists, and that writes none a queue takes,
// leaves them byte for byte, and the directory with them.
TEST(ExportQueues, ARunThatChangesNothingQueuedLeavesThemAlone)
{
    fixture::TempDir dir;
    fixture::Board board = queue_board(0);
    board.write(dir.path());
    write_script(dir, "DISPLAYLOG NO\nNAME Maria Schulz, BOARD #6, DELETE\nFROMBOARD #5, BOARD\n");
    fixture::write_file(dir / "NETMAIL.BBS", queue({0, 3}, 'Z'));
    fixture::write_file(dir / "ECHOMAIL.BBS", queue({1}));
    Snapshot before = snapshot(dir);
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 1) << result.output;
    EXPECT_EQ(changed_files(before, snapshot(dir)),
              (std::vector<std::string>{"MSGHDR.BBS", "MSGIDX.BBS", "MSGINFO.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"}));
}

// The mail is in the base whatever becomes of a queue, and a full scan
// finds it: a queue that cannot be had costs one line for the sysop, and
// the run, its output and the other queue are as they would be.
TEST(ExportQueues, AQueueThatCannotBeHadCostsOneLine)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        std::string reason;
    };
    const Case cases[] = {
        {"a directory", [](const fs::path& dir) { fs::create_directory(dir / "NETMAIL.BBS"); },
         "not a regular file"},
        {"a symbolic link",
         [](const fs::path& dir) {
             fixture::write_file(dir / "ELSEWHERE", queue({3}));
             fs::create_symlink("ELSEWHERE", dir / "NETMAIL.BBS");
         },
         "Too many levels of symbolic links"},
        {"far too large",
         [](const fs::path& dir) { fixture::write_file(dir / "NETMAIL.BBS", std::string(3u << 20, '\x01')); },
         "it holds 3145728 bytes, far more than the queue of any base, and is left as it is"},
    };
    fixture::TempDir reference;
    prepare(reference, queue_board(0x20), QUEUE_SCRIPT);
    fixture::RunResult expected = checked_run(reference);
    ASSERT_EQ(expected.exit_status, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        prepare(dir, queue_board(0x20), QUEUE_SCRIPT);
        c.spoil(dir.path());
        Snapshot before = snapshot(dir);
        fixture::RunResult result = checked_run(dir);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.output, expected.output);
        EXPECT_EQ(result.errors, "veldorin: " + (dir / "NETMAIL.BBS").string() + ": " + c.reason + "\n");
        Snapshot after = snapshot(dir);
        EXPECT_EQ(after.count("NETMAIL.BBS"), before.count("NETMAIL.BBS"));
        if (before.count("NETMAIL.BBS")) {
            EXPECT_EQ(after.at("NETMAIL.BBS"), before.at("NETMAIL.BBS"));
        }
        EXPECT_EQ(fixture::read_text_file(dir / "ECHOMAIL.BBS"), queue({5}));
        EXPECT_EQ(file_bytes(dir, "MSGHDR.BBS"), file_bytes(reference, "MSGHDR.BBS"));
    }
}

}  // namespace
