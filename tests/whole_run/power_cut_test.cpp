// The power cut at every point of a run: the disk then holds what was synced
// and none, all or some of the changes made since. A normal run afterwards
// must leave the base consistent and the base and every export file exactly
// as one uninterrupted run leaves them. Each state is laid out in the
// directory the run was recorded in, its files written in place, so that
// the journal finds the directory and the files it was written for.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base_check.h"
#include "board_builder.h"
#include "in_process.h"
#include "platform/posix_file_system.h"
#include "power_cut.h"
#include "representative_job.h"
#include "run_binary.h"

namespace {

// The cuts are shared out between two tests, before the even and before the
// odd changes, so that each stays short and CTest runs them side by side.
class PowerCut : public testing::TestWithParam<std::size_t> {};

TEST_P(PowerCut, AtEveryChangeWithAnyOfTheUnsyncedChangesLost)
{
    fixture::TempDir reference;
    fixture::write_representative_job(reference.path());
    const std::map<std::string, std::string> before = fixture::snapshot(reference.path());
    fixture::TempDir stash;
    fixture::keep_identities(reference.path(), stash.path());
    veldorin::PosixFileSystem real;
    fixture::RecordingFileSystem recording(real);
    ASSERT_EQ(fixture::run_in_process(reference.path(), recording).level, 1);
    const std::map<std::string, std::string> finished = fixture::snapshot(reference.path());
    fixture::keep_identities(reference.path(), stash.path());


    const std::vector<fixture::Change>& changes = recording.changes();
    ASSERT_GT(changes.size(), 20u);

    int cuts = 0;
    for (std::size_t cut = GetParam(); cut <= changes.size(); cut += 2) {
        // Which changes survive a cut is drawn anew for each cut, so that a
        // failing cut is found again on its own.
        std::mt19937 random(20261224 + cut);
        for (int variant = 0; variant < 5; ++variant) {
            fixture::Survivors survivors = variant == 0   ? fixture::Survivors::none
                                           : variant == 1 ? fixture::Survivors::all
                                                          : fixture::Survivors::some;
            SCOPED_TRACE("cut before change " + std::to_string(cut) + ", variant " + std::to_string(variant));
            const fixture::TempDir& dir = reference;
            fixture::lay_out(dir.path(), fixture::state_after_cut(before, changes, cut, survivors, random),
                             stash.path());
            fixture::InProcessRun again = fixture::run_in_process(dir.path());
            EXPECT_TRUE(again.level == 0 || again.level == 1) << again.console;
            fixture::expect_base_consistent(dir.path());
            EXPECT_EQ(fixture::snapshot(dir.path()), finished);
            ++cuts;
            if (HasFailure())
                return;
        }
    }
    RecordProperty("changes", static_cast<int>(changes.size()));
    RecordProperty("cuts", cuts);
}

INSTANTIATE_TEST_SUITE_P(Cuts, PowerCut, testing::Values(std::size_t{0}, std::size_t{1}),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(info.param == 0 ? "BeforeEvenChanges" : "BeforeOddChanges");
                         });

}  // namespace
