// The real program against a lock that another program holds past the whole
// 60-second wait. It takes a minute, so the suite runs it once (CTest label
// "slow"); every other lock test waits a fraction of a second.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "byte_lock.h"
#include "engine_fixture.h"

namespace {

using namespace engine;

TEST(LockTimeout, ALockHeldForTheWholeMinuteEndsTheRunWithoutWriting)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    for (int i = 0; i < 3; ++i)
        board.message(message_to("John Doe"));
    prepare(dir, board,
            "DISPLAYLOG NO\nNAME John Doe, NODE 2:310/7 BOARD #6 FILE JOHN.TXT\nFROMBOARD #5, NODE BOARD FILE\n");
    create_empty(dir, {"JOHN.TXT"});
    Snapshot before = snapshot(dir);
    fixture::ByteLock lock(dir / "MSGINFO.BBS", fixture::ByteLock::Style::classic, false);
    ASSERT_TRUE(lock.held());
    auto started = std::chrono::steady_clock::now();
    fixture::RunResult result = run(dir);
    auto waited = std::chrono::steady_clock::now() - started;
    lock.release();
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(fixture::mask_stamps(result.output),
              fixture::banner() + fixture::failure_lines("Message base is locked by another program!", 3));
    EXPECT_GE(waited, std::chrono::seconds(59));
    EXPECT_LT(waited, std::chrono::seconds(75));
    const std::string info = (dir / "MSGINFO.BBS").string();
    EXPECT_EQ(result.errors,
              "veldorin: " + info + ": the message base is locked by another program; waiting up to 60 seconds\n" +
                  "veldorin: " + info + ": another program held the lock of byte 406 for 60 seconds\n");
    EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
}

}  // namespace
