// A run killed at each of its file-system calls, before the call and right
// after it, as SIGKILL would end it (the calls shared out among four tests);
// then a normal run. The base must be consistent, and the base and every
// export file exactly what one uninterrupted run gives: nothing lost,
// nothing forwarded twice.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "base_check.h"
#include "board_builder.h"
#include "call_shares.h"
#include "faulty_file_system.h"
#include "in_process.h"
#include "platform/posix_file_system.h"
#include "representative_job.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

// The run in a child process that dies at the planned operation; returns
// its exit status.
int run_killed(const fs::path& dir, const fixture::FaultPlan& plan)
{
    return fixture::die_in_child(plan, [&](veldorin::FileSystem& dying) {
        return fixture::run_in_process(dir, dying).level;
    });
}

class Crash : public testing::TestWithParam<fixture::CallShare> {};

TEST_P(Crash, KilledAtEveryFileSystemCallThenRunAgain)
{
    const auto [after, first] = GetParam();
    fixture::TempDir reference;
    fixture::write_representative_job(reference.path());
    veldorin::PosixFileSystem real;
    fixture::FaultPlan counting;
    {
        fixture::FaultyFileSystem counted(real, counting);
        ASSERT_EQ(fixture::run_in_process(reference.path(), counted).level, 1);
    }
    const std::map<std::string, std::string> finished = fixture::snapshot(reference.path());
    ASSERT_GT(counting.operations, 50);

    int killed = 0;
    int trials = 0;
    for (long k = first; k <= counting.operations; k += fixture::CALL_STEP) {
        SCOPED_TRACE(std::string(after ? "killed after" : "killed before") + " operation " + std::to_string(k));
        ++trials;
        fixture::TempDir dir;
        fixture::write_representative_job(dir.path());
        fixture::FaultPlan plan;
        plan.fail_at = k;
        plan.die = true;
        plan.die_after = after;
        int status = run_killed(dir.path(), plan);
        if (status == fixture::KILLED_STATUS)
            ++killed;
        else
            EXPECT_EQ(status, 1) << "the run was not killed, so it must have gone through";

        fixture::InProcessRun again = fixture::run_in_process(dir.path());
        EXPECT_TRUE(again.level == 0 || again.level == 1) << again.console;
        fixture::expect_base_consistent(dir.path());
        EXPECT_EQ(fixture::snapshot(dir.path()), finished);
        if (HasFailure())
            return;
    }
    EXPECT_GT(2 * killed, trials);
    RecordProperty("operations", static_cast<int>(counting.operations));
}

INSTANTIATE_TEST_SUITE_P(Calls, Crash, fixture::call_shares(), fixture::call_share_name);

}  // namespace
