// Every built program against a lock that another program holds past the
// whole of its wait. The programs wait a minute by their monotonic clock,
// trying the lock every 50 milliseconds; the sleepless clock, preloaded, lets
// that minute pass in a fraction of a second while each program tries the
// lock as often as it would in it. Nothing in the programs is shortened: the
// wait is the one a sysop's run has. The installed programs are linked
// statically and take no preloaded library, so these are their copies from
// the same sources linked as usual (tests/CMakeLists.txt, PRELOADABLE_*). How long a wait really lasts is shown in
// process, where the run and the tools' lock are handed a short wait
// (tests/whole_run/lock_wait_test.cpp, tests/unit/toolkit_test.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "board_builder.h"
#include "byte_lock.h"
#include "engine_fixture.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;

// Where the sleepless clock says how long the program slept by its clock.
struct SleeplessClock {
    fixture::TempDir place;
    fs::path report = place / "slept";

    fixture::RunOptions options() const
    {
        // AddressSanitizer's runtime insists on coming first among the
        // libraries of a process; the preloaded library comes before it.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        return {.environment = {std::string("LD_PRELOAD=") + SLEEPLESS_CLOCK_LIBRARY,
                                "SLEEPLESS_CLOCK_REPORT=" + report.string(),
                                std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") +
                                    ":verify_asan_link_order=0"}};
    }
    bool loaded() const { return fs::exists(report); }
    std::chrono::nanoseconds slept() const
    {
        return std::chrono::nanoseconds(std::stoll(fixture::read_text_file(report)));
    }
};

struct Program {
    const char* binary;
    std::vector<std::string> arguments;
    int status;
    // What the program prints on standard output, and the line by which it
    // gives up, after "PROGRAM: " and the path of MSGINFO.BBS.
    std::string output;
    std::string gave_up;
};

TEST(LockTimeout, EveryProgramGivesUpWhenTheLockIsHeldForTheWholeMinuteAndWritesNothing)
{
    const std::string run_failed =
        fixture::banner() + fixture::failure_lines("Message base is locked by another program!", 3);
    const std::string tool_gave_up = "the message base is locked by another program";
    const Program programs[] = {
        {PRELOADABLE_VELDORIN, {"RUN.SCR"}, 3, run_failed, "another program held the lock of byte 406 for 60 seconds"},
        {PRELOADABLE_VELDORIN_PREVIEW, {"RUN.SCR"}, 3,
         run_failed + "-- Preview: nothing was written; a run now would change no file.\n",
         "another program held the lock of byte 406 for 60 seconds"},
        // The tools' own status for a base they could not read or change.
        {PRELOADABLE_VELDORIN_DUMP, {"--check"}, 2, "", tool_gave_up},
        {PRELOADABLE_VELDORIN_REPAIR, {}, 2, "", tool_gave_up},
        {PRELOADABLE_VELDORIN_PACK, {}, 2, "", tool_gave_up},
    };
    std::string not_preloaded;
    for (const Program& program : programs) {
        const std::string name = fs::path(program.binary).filename().string();
        SCOPED_TRACE(name);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        for (int i = 0; i < 3; ++i)
            board.message(message_to("John Doe"));
        prepare(dir, board,
                "DISPLAYLOG NO\nNAME John Doe, NODE 2:310/7 BOARD #6 FILE JOHN.TXT\nFROMBOARD #5, NODE BOARD FILE\n");
        create_empty(dir, {"JOHN.TXT"});
        const Snapshot before = snapshot(dir);

        const SleeplessClock probe;
        (void)fixture::run_program_with(program.binary, dir.path(), {"--version"}, probe.options());
        if (!probe.loaded()) {
            not_preloaded += " " + name;
            continue;
        }

        fixture::ByteLock lock(dir / "MSGINFO.BBS", fixture::ByteLock::Style::classic, false);
        ASSERT_TRUE(lock.held());
        const SleeplessClock clock;
        const auto started = std::chrono::steady_clock::now();
        const fixture::RunResult result =
            fixture::run_program_with(program.binary, dir.path(), program.arguments, clock.options());
        const auto waited = std::chrono::steady_clock::now() - started;
        lock.release();

        EXPECT_EQ(result.exit_status, program.status);
        EXPECT_EQ(fixture::mask_stamps(result.output), program.output);
        // The run and the preview name the path they opened, the tools the
        // file; the wait is said once, and the limit it ran out at.
        const std::string info = program.output.empty() ? "MSGINFO.BBS" : (dir / "MSGINFO.BBS").string();
        EXPECT_EQ(result.errors,
                  name + ": " + info + ": the message base is locked by another program; waiting up to 60 seconds\n" +
                      name + ": " + info + ": " + program.gave_up + "\n");
        // Its clock passed the whole minute, by the sleeps it took and what
        // really passed, and it slept no longer than a minute and one try.
        EXPECT_GE(clock.slept() + waited, std::chrono::seconds(60));
        EXPECT_LE(clock.slept(), std::chrono::milliseconds(60050));
        EXPECT_LT(waited, std::chrono::seconds(10));
        EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
    }
    // The copies are built to take it: one that does not is a fault of the
    // build, not a reason to leave the minute unproven.
    EXPECT_EQ(not_preloaded, "") << "the preloaded clock was not loaded into these copies";
}

}  // namespace
