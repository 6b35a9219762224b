// Every file operation of a repair made to fail in turn, and the repair killed at each: a repair
// is all or nothing, so the base is as before it, and a second repair brings the base to what one
// repair without faults makes of it.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "baseview/base_image.h"
#include "baseview/check.h"
#include "board_builder.h"
#include "faulty_file_system.h"
#include "in_process.h"
#include "journal/journal.h"
#include "landed_run.h"
#include "platform/posix_file_system.h"
#include "repair/apply.h"
#include "repair/plan.h"
#include "power_cut.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

// A base that needs a change of every kind: a forwarding run killed before
// its write-back (headers beyond the index, live index records under deleted
// headers, counters behind), then a text block cut short and an addressee
// record overwritten by hand.
void write_damaged(const fs::path& dir)
{
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(2, "General").area(4, "Privmail");
    for (const char* to : {"John Doe", "Maria Schulz", "Somebody Else", "Anna Berger"}) {
        fixture::Message m;
        m.board = 2;
        m.to = to;
        m.text = std::string(300, 'x') + "\r";
        board.message(m);
    }
    board.write(dir);
    std::vector<fixture::Forwarding> job = {{0, 1, 310, 7, std::nullopt, false},
                                            {1, std::nullopt, 0, 0, 4, true},
                                            {3, 1, 310, 9, 4, true}};
    fixture::LandedRun run = fixture::plan_landed_run(dir, job);
    fixture::make_landed_writes(dir, run, run.writes.size() - 2);
    std::vector<unsigned char> text = fixture::read_file(dir / "MSGTXT.BBS");
    text.resize(text.size() + 100, 'y');
    fixture::write_file(dir / "MSGTXT.BBS", text);
    std::vector<unsigned char> addressees = fixture::read_file(dir / "MSGTOIDX.BBS");
    addressees[36 * 2] = 3;
    fixture::write_file(dir / "MSGTOIDX.BBS", addressees);
}

// What a crash leaves at the end of MSGHDR.BBS: records it had made room
// for and never written, all zero, to be cut off one by one from the end.
constexpr std::size_t ZERO_TAIL_RECORDS = 40;

void write_zero_tail(const fs::path& dir)
{
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(2, "General");
    for (int i = 0; i < 6; ++i) {
        fixture::Message m;
        m.board = 2;
        m.text = std::string(100 + 90 * i, 'x') + "\r";
        board.message(m);
    }
    board.write(dir);
    std::vector<unsigned char> headers = board.header_bytes();
    headers.resize(headers.size() + ZERO_TAIL_RECORDS * 187, 0);
    fixture::write_file(dir / "MSGHDR.BBS", headers);
}

using BaseWriter = void (*)(const fs::path&);
const BaseWriter damaged_bases[] = {write_damaged, write_zero_tail};

// What making a repair plan came to: nothing, or the failure that stopped it.
using Applied = std::optional<veldorin::ChangeFailure>;

// Plans and makes the repair of `dir` through `files`; false when the base
// could not even be read.
bool repair_through(veldorin::FileSystem& files, const fs::path& dir, Applied& applied,
                    std::size_t* changes = nullptr)
{
    try {
        veldorin::BaseImage base = veldorin::read_base_image(files, dir.string());
        // A repair cut short before: rolled back first, as veldorin-repair does.
        if (files.entry_exists((dir / "VELDORIN.JNL").string())) {
            veldorin::JournalRecovery recovery = veldorin::recover_journal(files, dir.string());
            if (!recovery.failures.empty())
                return false;
            base = veldorin::read_base_image(files, dir.string());
        }
        veldorin::repair::RepairPlan plan = veldorin::repair::plan_repair(base);
        if (changes != nullptr)
            *changes = plan.changes.size();
        applied = veldorin::repair::apply_repair(files, dir.string(), plan, base);
        return true;
    } catch (const veldorin::Error&) {
        return false;
    }
}

// The base as a repair leaves it, to compare one repair with another: every
// file whole, but the addressee records by their counted names, since a
// rewrite cut short may leave other bytes behind the name, which nothing reads.
struct Repaired {
    std::map<std::string, std::string> files;
    std::vector<std::string> addressees;
    bool operator==(const Repaired&) const = default;
};

Repaired repaired_base(const fs::path& dir)
{
    Repaired base{fixture::snapshot(dir), fixture::read_base(dir).to_index};
    base.files.erase("MSGTOIDX.BBS");
    return base;
}

std::string differing(const Repaired& a, const Repaired& b)
{
    std::string names;
    for (const auto& [name, bytes] : a.files)
        if (!b.files.count(name) || b.files.at(name) != bytes)
            names += name + " ";
    if (a.addressees != b.addressees)
        names += "MSGTOIDX.BBS";
    return names;
}

std::vector<std::string> problems_in(const fs::path& dir)
{
    veldorin::PosixFileSystem real;
    return veldorin::check_base(veldorin::read_base_image(real, dir.string()));
}

void fail_every_operation(const fixture::FaultPlan& kind, BaseWriter write_damaged)
{
    veldorin::PosixFileSystem real;
    fixture::TempDir reference;
    write_damaged(reference.path());
    const std::map<std::string, std::string> damaged = fixture::snapshot(reference.path());
    fixture::FaultPlan counting;
    fixture::FaultyFileSystem counted(real, counting);
    Applied applied;
    std::size_t changes = 0;
    ASSERT_TRUE(repair_through(counted, reference.path(), applied, &changes));
    ASSERT_FALSE(applied) << applied->file << " " << applied->step;
    ASSERT_GT(changes, 10u);
    ASSERT_EQ(problems_in(reference.path()), std::vector<std::string>{});
    const Repaired repaired = repaired_base(reference.path());

    int stopped = 0;
    for (long k = 1; k <= counting.operations; ++k) {
        SCOPED_TRACE("operation " + std::to_string(k));
        fixture::TempDir dir;
        write_damaged(dir.path());
        fixture::FaultPlan plan = kind;
        plan.fail_at = k;
        fixture::FaultyFileSystem faulty(real, plan);
        Applied first;
        bool read = repair_through(faulty, dir.path(), first);
        ASSERT_FALSE(plan.failed_operation.empty());
        SCOPED_TRACE(plan.failed_operation + " " + plan.failed_path);
        if (!read) {
            // Nothing is written before the whole base has been read.
            EXPECT_TRUE(fixture::snapshot(dir.path()) == damaged) << "the base was written";
        } else if (first) {
            ++stopped;
            // All or nothing: a repair that failed put every byte back.
            if (first->rolled_back) {
                EXPECT_TRUE(fixture::snapshot(dir.path()) == damaged) << "the repair was not taken back";
            }
        } else {
            // Only a failed lookup of a name goes unnoticed (the name is
            // found another way), and the close of the journal that is
            // removed right after (its bytes were synced before).
            bool journal_close = plan.failed_operation == "close" &&
                                 fs::path(plan.failed_path).filename() == "VELDORIN.JNL";
            EXPECT_TRUE(plan.failed_operation == "list" || plan.failed_operation == "exists" ||
                        plan.failed_operation == "stat" || journal_close)
                << "a failed " << plan.failed_operation << " was not reported";
        }

        Applied second;
        ASSERT_TRUE(repair_through(real, dir.path(), second));
        EXPECT_FALSE(second);
        EXPECT_EQ(problems_in(dir.path()), std::vector<std::string>{});
        Repaired again = repaired_base(dir.path());
        EXPECT_TRUE(again == repaired) << "differ: " << differing(again, repaired);
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GT(stopped, 10);
    ::testing::Test::RecordProperty("operations", static_cast<int>(counting.operations));
    ::testing::Test::RecordProperty("stopped", stopped);
}

void kill_at_every_operation(BaseWriter write_damaged)
{
    veldorin::PosixFileSystem real;
    fixture::TempDir reference;
    write_damaged(reference.path());
    fixture::FaultPlan counting;
    fixture::FaultyFileSystem counted(real, counting);
    Applied applied;
    ASSERT_TRUE(repair_through(counted, reference.path(), applied));
    ASSERT_FALSE(applied);
    const Repaired repaired = repaired_base(reference.path());
    for (bool after : {false, true}) {
        for (long k = 1; k <= counting.operations; ++k) {
            SCOPED_TRACE(std::string(after ? "killed after" : "killed before") + " operation " + std::to_string(k));
            fixture::TempDir dir;
            write_damaged(dir.path());
            fixture::FaultPlan plan;
            plan.fail_at = k;
            plan.die = true;
            plan.die_after = after;
            ASSERT_GE(fixture::die_in_child(plan,
                                            [&](veldorin::FileSystem& dying) {
                                                Applied result;
                                                repair_through(dying, dir.path(), result);
                                                return 0;
                                            }),
                      0);
            Applied second;
            ASSERT_TRUE(repair_through(real, dir.path(), second));
            EXPECT_FALSE(second);
            EXPECT_FALSE(fs::exists(dir / "VELDORIN.JNL"));
            EXPECT_EQ(problems_in(dir.path()), std::vector<std::string>{});
            Repaired again = repaired_base(dir.path());
            EXPECT_TRUE(again == repaired) << "differ: " << differing(again, repaired);
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

TEST(RepairFaults, KilledAtEveryOperationThenRepairedAgain)
{
    for (BaseWriter write : damaged_bases)
        kill_at_every_operation(write);
}

TEST(RepairFaults, EveryOperationFailsInTurn)
{
    for (BaseWriter write : damaged_bases)
        fail_every_operation(fixture::FaultPlan{}, write);
}

// The disk fills in the middle of a write: half of it lands, then ENOSPC.
TEST(RepairFaults, EveryOperationWithTornWritesOnAFullDisk)
{
    fixture::FaultPlan kind;
    kind.error = ENOSPC;
    kind.torn = true;
    for (BaseWriter write : damaged_bases)
        fail_every_operation(kind, write);
}

// A tail cut off record by record is one cut, and the journal holds each old
// byte once: it grows with the tail, not with the square of its records.
// Each record keeps its change line.
TEST(RepairJournal, AZeroFilledTailIsCutOnceAndJournaledOnce)
{
    veldorin::PosixFileSystem real;
    fixture::TempDir dir;
    write_zero_tail(dir.path());
    const std::map<std::string, std::string> damaged = fixture::snapshot(dir.path());
    fixture::RecordingFileSystem recording(real);
    Applied applied;
    std::size_t changes = 0;
    ASSERT_TRUE(repair_through(recording, dir.path(), applied, &changes));
    ASSERT_FALSE(applied) << applied->file << " " << applied->step;
    EXPECT_EQ(changes, ZERO_TAIL_RECORDS);

    std::size_t cuts = 0, journal_bytes = 0;
    std::map<std::uint64_t, std::string> journal;  // the journal's writes, by offset
    for (const fixture::Change& change : recording.changes()) {
        const std::string name = fs::path(change.path).filename().string();
        if (change.kind == fixture::Change::truncate && name == "MSGHDR.BBS")
            ++cuts;
        if (change.kind == fixture::Change::write && name == "VELDORIN.JNL") {
            journal_bytes += change.bytes.size();
            journal[change.offset] = change.bytes;
        }
    }
    EXPECT_EQ(cuts, 1u);
    const std::size_t tail_bytes = ZERO_TAIL_RECORDS * 187;
    EXPECT_GE(journal_bytes, tail_bytes);
    EXPECT_LT(journal_bytes, tail_bytes + 1024) << "old bytes kept more than once";
    std::string sizes_after = damaged.at("MSGHDR.BBS");
    sizes_after.resize(sizes_after.size() - tail_bytes);
    EXPECT_EQ(fixture::snapshot(dir.path()).at("MSGHDR.BBS"), sizes_after);

    // The journal as the repair left it before its commit takes the repair
    // back whole.
    std::string bytes;
    for (const auto& [offset, written] : journal) {
        if (bytes.size() < offset + written.size())
            bytes.resize(offset + written.size());
        bytes.replace(offset, written.size(), written);
    }
    fixture::write_file(dir / "VELDORIN.JNL", bytes);
    fs::permissions(dir / "VELDORIN.JNL", fs::perms::owner_read | fs::perms::owner_write);
    veldorin::JournalRecovery recovery = veldorin::recover_journal(real, dir.path().string());
    EXPECT_EQ(recovery.judgement.verdict, veldorin::JournalJudgement::Verdict::applies) << recovery.judgement.reason;
    EXPECT_TRUE(recovery.failures.empty());
    EXPECT_TRUE(fixture::snapshot(dir.path()) == damaged) << "the rollback did not put the tail back";
}

}  // namespace
