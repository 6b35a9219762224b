// A pack is all or nothing. Killed before or after any of its file-system
// calls, the next veldorin-pack gives exactly the packed base and the next
// forwarding run exactly the base as it was or as packed; with any one call
// failing (EIO, or a write torn by a full disk) it gives the packed base or
// leaves every byte as it was; and so on a tmpfs that fills up.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base_check.h"
#include "board_builder.h"
#include "call_shares.h"
#include "faulty_file_system.h"
#include "in_process.h"
#include "pack/run_pack.h"
#include "pack_board.h"
#include "platform/posix_file_system.h"
#include "run_binary.h"
#include "small_tmpfs.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

struct PackRun {
    int status = -1;
    std::string output, notices;
};

// veldorin-pack --renumber on `dir`, inside this process, through `files`.
PackRun pack_in_process(const fs::path& dir, veldorin::FileSystem& files)
{
    PackRun run;
    const std::string directory = dir.string();
    const char* argv[] = {"veldorin-pack", "--renumber", directory.c_str()};
    const veldorin::pack::PackOutput out{[&](const std::string& line) { run.output += line + "\n"; },
                                         [&](const std::string& line) { run.notices += line + "\n"; }};
    run.status = veldorin::pack::pack_main(3, argv, files, out);
    return run;
}

PackRun pack_in_process(const fs::path& dir)
{
    veldorin::PosixFileSystem real;
    return pack_in_process(dir, real);
}

// A script that forwards nothing: the run only takes up what it finds.
const char* const IDLE_SCRIPT = "NAME Nobody At All, NODE 2:310/7\nFROMBOARD #2, NODE\n";

void write_board(const fs::path& dir)
{
    fixture::write_pack_base(fixture::representative_pack_base(), dir);
    fixture::write_file(dir / "S.SCR", std::string(IDLE_SCRIPT));
}

// Packs the board in `reference` once, through a file system that counts
// the pack's calls.
void count_pack_calls(const fs::path& reference, long& operations)
{
    veldorin::PosixFileSystem real;
    fixture::FaultPlan counting;
    {
        fixture::FaultyFileSystem counted(real, counting);
        ASSERT_EQ(pack_in_process(reference, counted).status, 1);
    }
    operations = counting.operations;
}

// Packs `board` in a child process that dies before (or `after`) its call
// number k; whether it died there. A pack that was not killed must have
// gone through.
bool pack_killed_at(const fs::path& board, long k, bool after)
{
    fixture::FaultPlan plan;
    plan.fail_at = k;
    plan.die = true;
    plan.die_after = after;
    const int status = fixture::die_in_child(
        plan, [&](veldorin::FileSystem& dying) { return pack_in_process(board, dying).status; });
    if (status == fixture::KILLED_STATUS)
        return true;
    EXPECT_EQ(status, 1) << "the pack was not killed, so it must have gone through";
    return false;
}

// Every call, killed before and after it, shared out among four tests.
class PackKilled : public testing::TestWithParam<fixture::CallShare> {};

TEST_P(PackKilled, AtEveryCallThenPackedOrRunAgain)
{
    const auto [after, first] = GetParam();
    fixture::TempDir reference;
    write_board(reference.path());
    const Files before = fixture::snapshot(reference.path());
    long operations = 0;
    ASSERT_NO_FATAL_FAILURE(count_pack_calls(reference.path(), operations));
    const Files packed = fixture::snapshot(reference.path());
    ASSERT_GT(operations, 40);
    fixture::expect_base_consistent(reference.path());

    int killed = 0;
    int planned = 0;
    for (long k = first; k <= operations; k += fixture::CALL_STEP) {
        SCOPED_TRACE(std::string(after ? "killed after" : "killed before") + " call " + std::to_string(k));
        // The pack again takes up what it left; killed after a call, it is
        // killed alike once more, for the forwarder to take up what it left
        // (a kill before a call leaves what a kill after the call before it
        // leaves).
        fixture::TempDir dir, for_run;
        std::vector<fs::path> boards = {dir.path()};
        if (after)
            boards.push_back(for_run.path());
        for (const fs::path& board : boards) {
            write_board(board);
            ++planned;
            killed += pack_killed_at(board, k, after) ? 1 : 0;
        }

        if (after) {
            fixture::InProcessRun run = fixture::run_in_process(for_run.path());
            EXPECT_EQ(run.level, 0) << run.console << run.notices;
            const Files left = fixture::snapshot(for_run.path());
            // Both are consistent, as checked once above.
            EXPECT_TRUE(left == before || left == packed) << "the run left neither the base nor the packed base";
        }

        PackRun again = pack_in_process(dir.path());
        EXPECT_TRUE(again.status == 0 || again.status == 1) << again.notices;
        EXPECT_TRUE(fixture::snapshot(dir.path()) == packed) << again.output << again.notices;
        if (HasFailure())
            return;
    }
    EXPECT_GT(3 * killed, 2 * planned);  // more than two in three of the kills planned
    RecordProperty("operations", static_cast<int>(operations));
}

INSTANTIATE_TEST_SUITE_P(Calls, PackKilled, fixture::call_shares(), fixture::call_share_name);

// With base files linked in from another directory, a pack killed after
// any of its calls is put back through the links, by the next pack or by
// the next forwarding run in turn, and the links stay links.
TEST(PackFaults, KilledOnLinkedBaseFilesAndTakenUpThroughTheLinks)
{
    const char* const linked[] = {"MSGIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS"};
    auto write_linked_board = [&](const fs::path& dir, const fs::path& store) {
        write_board(dir);
        for (const char* name : linked) {
            fs::rename(dir / name, store / name);
            fs::create_symlink(store / name, dir / name);
        }
    };
    fixture::TempDir reference, reference_store;
    write_linked_board(reference.path(), reference_store.path());
    const Files before = fixture::snapshot(reference.path());
    long operations = 0;
    ASSERT_NO_FATAL_FAILURE(count_pack_calls(reference.path(), operations));
    const Files packed = fixture::snapshot(reference.path());

    int journals_left = 0;
    for (long k = 1; k <= operations; ++k) {
        SCOPED_TRACE("killed after call " + std::to_string(k));
        fixture::TempDir dir, store;
        write_linked_board(dir.path(), store.path());
        pack_killed_at(dir.path(), k, true);
        journals_left += fs::exists(dir / "VELDORIN.JNL") ? 1 : 0;
        if (k % 2 == 0) {
            PackRun again = pack_in_process(dir.path());
            EXPECT_TRUE(again.status == 0 || again.status == 1) << again.notices;
            EXPECT_TRUE(fixture::snapshot(dir.path()) == packed) << again.output << again.notices;
        } else {
            fixture::InProcessRun run = fixture::run_in_process(dir.path());
            EXPECT_EQ(run.level, 0) << run.console << run.notices;
            const Files left = fixture::snapshot(dir.path());
            EXPECT_TRUE(left == before || left == packed) << "the run left neither the base nor the packed base";
            EXPECT_EQ(run.notices.find("set aside"), std::string::npos) << run.notices;
        }
        for (const char* name : linked)
            EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
        if (HasFailure())
            return;
    }
    EXPECT_GT(journals_left, 10);
}

void fail_every_call(const fixture::FaultPlan& kind)
{
    fixture::TempDir reference;
    write_board(reference.path());
    const Files before = fixture::snapshot(reference.path());
    long operations = 0;
    ASSERT_NO_FATAL_FAILURE(count_pack_calls(reference.path(), operations));
    const Files packed = fixture::snapshot(reference.path());

    veldorin::PosixFileSystem real;
    int refused = 0;
    for (long k = 1; k <= operations; ++k) {
        SCOPED_TRACE("call " + std::to_string(k));
        fixture::TempDir dir;
        write_board(dir.path());
        fixture::FaultPlan plan = kind;
        plan.fail_at = k;
        fixture::FaultyFileSystem faulty(real, plan);
        PackRun first = pack_in_process(dir.path(), faulty);
        SCOPED_TRACE(plan.failed_operation + " " + plan.failed_path);
        const Files now = fixture::snapshot(dir.path());
        if (first.status == 2) {
            ++refused;
            EXPECT_TRUE(now == before) << "a pack that failed left the base changed: " << first.notices;
            EXPECT_EQ(first.output, "");
        } else {
            // A lookup that failed is made another way; a lock that cannot
            // be had is said and gone without.
            EXPECT_EQ(first.status, 1) << first.notices;
            EXPECT_TRUE(now == packed);
        }
        PackRun second = pack_in_process(dir.path());
        EXPECT_EQ(second.status, first.status == 2 ? 1 : 0) << second.notices;
        EXPECT_TRUE(fixture::snapshot(dir.path()) == packed);
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GT(refused, operations / 2);
    ::testing::Test::RecordProperty("operations", static_cast<int>(operations));
}

TEST(PackFaults, EveryCallFailsInTurn)
{
    fail_every_call(fixture::FaultPlan{});
}

// The disk fills in the middle of a write: half of it lands, then ENOSPC.
TEST(PackFaults, EveryCallWithTornWritesOnAFullDisk)
{
    fixture::FaultPlan kind;
    kind.error = ENOSPC;
    kind.torn = true;
    fail_every_call(kind);
}

// Half a megabyte of text, the first message deleted, so that the journal
// must hold nearly all of MSGTXT.BBS.
fixture::PackBase large_base()
{
    fixture::PackBase base;
    for (int i = 0; i < 240; ++i) {
        fixture::PackMessage m;
        m.text = 1500 + static_cast<std::size_t>(i % 7) * 100;
        m.gone = i % 3 == 0 ? fixture::Gone::deleted : fixture::Gone::kept;
        base.messages.push_back(m);
    }
    base.lastread = std::vector<std::map<int, std::uint16_t>>(40, {{2, 120}});
    base.netmail = std::vector<std::uint16_t>{1, 2, 3, 200};
    return base;
}

TEST(PackFaults, AFullTmpfsLeavesTheBaseAsItWasOrPacked)
{
    fixture::TempDir scratch;
    if (const std::string why = fixture::why_no_small_file_system(scratch.path()); !why.empty())
        GTEST_SKIP() << why;
    fixture::TempDir reference;
    fixture::write_pack_base(large_base(), reference.path());
    const Files before = fixture::snapshot(reference.path());
    ASSERT_EQ(pack_in_process(reference.path()).status, 1);
    const Files packed = fixture::snapshot(reference.path());

    int full = 0, done = 0;
    for (unsigned long free_pages : {0, 1, 2, 4, 8, 16, 32, 64, 96, 112, 128, 144, 160, 200, 400}) {
        SCOPED_TRACE(std::to_string(free_pages) + " pages free");
        const fs::path mount_point = scratch / ("pages" + std::to_string(free_pages));
        fixture::SmallFileSystem small(mount_point, 8 << 20);
        ASSERT_TRUE(small.mounted());
        fixture::write_pack_base(large_base(), mount_point);
        ASSERT_NO_FATAL_FAILURE(fixture::fill_all_but(mount_point, free_pages));

        PackRun first = pack_in_process(mount_point);
        fs::remove(mount_point / "FILLER");
        if (first.status == 2) {
            ++full;
            EXPECT_NE(first.notices.find("No space left on device; nothing was changed"), std::string::npos)
                << first.notices;
            EXPECT_TRUE(fixture::snapshot(mount_point) == before);
        } else {
            ++done;
            EXPECT_EQ(first.status, 1) << first.notices;
            EXPECT_TRUE(fixture::snapshot(mount_point) == packed);
        }
        fixture::expect_base_consistent(mount_point);
        PackRun second = pack_in_process(mount_point);
        EXPECT_EQ(second.status, first.status == 2 ? 1 : 0);
        EXPECT_TRUE(fixture::snapshot(mount_point) == packed);
        if (HasFailure())
            break;
    }
    EXPECT_GT(full, 3);
    EXPECT_GT(done, 0);
}

}  // namespace
