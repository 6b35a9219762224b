// The wait for another program's lock, through the run's lock-wait seam:
// what a run does when the lock is held past its wait, in well under a
// second, timed by the real clock. The built programs' own minute is
// tested in tests/blackbox/lock_timeout_test.cpp, on a clock whose sleeps
// take no time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "board_builder.h"
#include "byte_lock.h"
#include "in_process.h"
#include "platform/posix_file_system.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

TEST(LockWait, ALockHeldPastTheWaitEndsTheRunWithoutWriting)
{
    fixture::TempDir dir;
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(5, "General");
    fixture::Message m;
    m.board = 5;
    board.message(m);
    board.write(dir.path());
    fixture::write_file(dir / "S.SCR", std::string("NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n"));
    const auto before = fixture::snapshot(dir.path());
    fixture::ByteLock lock(dir / "MSGINFO.BBS", fixture::ByteLock::Style::ofd, false);
    ASSERT_TRUE(lock.held());

    veldorin::PosixFileSystem files;
    const auto started = std::chrono::steady_clock::now();
    const fixture::InProcessRun run =
        fixture::run_in_process(dir.path(), files, {.lock_wait = std::chrono::milliseconds(150)});
    const auto waited = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(run.level, 3);
    EXPECT_EQ(fixture::mask_stamps(run.console),
              fixture::banner() + "Process of forwarding mail startet  at   <DATE>   <TIME>\n" +
                  fixture::failure_lines("Message base is locked by another program!", 3));
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::milliseconds(900));
    const std::string info = (dir / "MSGINFO.BBS").string();
    EXPECT_EQ(run.notices,
              "veldorin: " + info + ": the message base is locked by another program; waiting up to 150 milliseconds\n" +
                  "veldorin: " + info + ": another program held the lock of byte 406 for 150 milliseconds\n");
    EXPECT_EQ(fixture::snapshot(dir.path()), before);
}

// A run that changed nothing takes back the empty file its FILE item made,
// but not after waiting in vain for another program's lock: a second run
// waiting behind that program may have found the file and count on it.
TEST(LockWait, TheFileAFileItemMadeStaysAfterAWaitInVain)
{
    fixture::TempDir dir;
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(5, "General");
    fixture::Message m;
    m.board = 5;
    board.message(m);
    board.write(dir.path());
    fixture::write_file(dir / "S.SCR", std::string("NAME John Doe, FILE OUT.TXT\nFROMBOARD #5, FILE\n"));
    fixture::ByteLock lock(dir / "MSGINFO.BBS", fixture::ByteLock::Style::ofd, false);
    ASSERT_TRUE(lock.held());

    veldorin::PosixFileSystem files;
    const fixture::InProcessRun run =
        fixture::run_in_process(dir.path(), files, {.lock_wait = std::chrono::milliseconds(50)});
    EXPECT_EQ(run.level, 3);
    ASSERT_TRUE(fs::is_regular_file(dir / "OUT.TXT"));
    EXPECT_EQ(fs::file_size(dir / "OUT.TXT"), 0u);
}

}  // namespace
