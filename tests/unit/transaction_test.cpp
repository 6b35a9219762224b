// The transaction engine on files of its own: every step asked out of turn
// is refused before it touches anything, old bytes protect only once their
// batch is on disk, and what begin, apply, the savepoint, the commit and the
// rollback leave on disk when the files go along and when they do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "board_builder.h"
#include "forwarding_file_system.h"
#include "journal/journal.h"
#include "journal/journal_format.h"
#include "platform/error.h"
#include "platform/posix_file_system.h"
#include "run_binary.h"
#include "transaction/transaction.h"

namespace {

namespace fs = std::filesystem;
using veldorin::Change;
using veldorin::ChangeResult;
using veldorin::ChangeSet;
using veldorin::File;
using veldorin::FileId;
using veldorin::FileRole;
using veldorin::FileSpec;
using veldorin::IoResult;
using veldorin::Step;
using State = veldorin::TransactionState;

std::span<const unsigned char> bytes(std::string_view text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Bytes that differ from their neighbours, so that a range put back at the
// wrong offset shows.
std::string pattern(std::size_t size, char first, int letters)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>(first + static_cast<int>(i % static_cast<std::size_t>(letters)));
    return text;
}

// The system's file system, recording what is asked of each file ("read
// MSGHDR.BBS", "write MSGHDR.BBS", "truncate MSGTXT.BBS", "sync
// VELDORIN.JNL"), with failures
// switched on: the next syncs, every sync of one file, the next creation.
class Disk final : public fixture::ForwardingFileSystem {
public:
    Disk() : ForwardingFileSystem(posix_) {}

    int fail_syncs = 0;
    std::string fail_syncs_of;  // a file's name
    int fail_create = 0;        // the errno a creation fails with, or 0
    std::vector<std::string> events;

    std::size_t count(const std::string& event) const
    {
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }
    // Where `event` happened first; events.size() when it did not.
    std::size_t first(const std::string& event) const
    {
        return static_cast<std::size_t>(std::find(events.begin(), events.end(), event) - events.begin());
    }

    // Unlike the counters this is a switch: every creation fails, whatever its path, until it is
    // set back to 0.
    IoResult create(const std::string& path, std::unique_ptr<File>& file, veldorin::Sharing sharing) override
    {
        if (fail_create != 0)
            return IoResult::failure(fail_create);
        return ForwardingFileSystem::create(path, file, sharing);
    }

private:
    class Watched final : public fixture::ForwardingFile {
    public:
        Watched(std::unique_ptr<File> real, Disk& owner)
            : ForwardingFile(std::move(real)), owner_(owner), name_(fs::path(path()).filename().string())
        {
        }
        IoResult read_at(std::uint64_t offset, void* buffer, std::size_t count) override
        {
            owner_.events.push_back("read " + name_);
            return real_->read_at(offset, buffer, count);
        }
        IoResult write(const void* buffer, std::size_t count) override
        {
            owner_.events.push_back("write " + name_);
            return real_->write(buffer, count);
        }
        IoResult write_at(std::uint64_t offset, const void* buffer, std::size_t count) override
        {
            owner_.events.push_back("write " + name_);
            return real_->write_at(offset, buffer, count);
        }
        IoResult truncate(std::uint64_t size) override
        {
            owner_.events.push_back("truncate " + name_);
            return real_->truncate(size);
        }
        IoResult sync() override
        {
            owner_.events.push_back("sync " + name_);
            if (name_ == owner_.fail_syncs_of)
                return IoResult::failure(EIO);
            if (owner_.fail_syncs > 0) {
                --owner_.fail_syncs;
                return IoResult::failure(EIO);
            }
            return real_->sync();
        }

    private:
        Disk& owner_;
        std::string name_;
    };

    std::unique_ptr<File> wrap(std::unique_ptr<File> file) override
    {
        return std::make_unique<Watched>(std::move(file), *this);
    }

    veldorin::PosixFileSystem posix_;
};

void must(const ChangeResult& result)
{
    ASSERT_TRUE(result.ok()) << veldorin::step_word(result.step()) << ": " << result.reason();
}

// A transaction on three base files of a board directory of its own:
// MSGHDR.BBS taken with the image its caller read, MSGTXT.BBS and MSGIDX.BBS
// read from disk when their old bytes are needed.
struct Engine {
    fixture::TempDir dir;
    Disk disk;
    veldorin::Transaction t{disk, dir.path().string()};
    const std::string hdr_bytes = pattern(400, 'a', 26);
    const std::string txt_bytes = pattern(300, '0', 10);
    const std::string idx_bytes = pattern(30, 'A', 26);
    FileId hdr = 0, txt = 0, idx = 0;
    std::map<std::string, std::string> start;

    Engine()
    {
        fixture::write_file(dir / "MSGHDR.BBS", hdr_bytes);
        fixture::write_file(dir / "MSGTXT.BBS", txt_bytes);
        fixture::write_file(dir / "MSGIDX.BBS", idx_bytes);
        FileSpec header = spec("MSGHDR.BBS", FileRole::msghdr);
        header.image = bytes(hdr_bytes);
        header.has_image = true;
        hdr = take(header);
        txt = take(spec("MSGTXT.BBS", FileRole::msgtxt));
        idx = take(spec("MSGIDX.BBS", FileRole::msgidx));
        start = snapshot();
    }

    FileSpec spec(const std::string& name, FileRole role) const
    {
        FileSpec made;
        made.path = (dir / name).string();
        made.journal_name = name;
        made.role = role;
        return made;
    }
    FileId take(const FileSpec& spec)
    {
        FileId id = 0;
        EXPECT_TRUE(t.open(spec, id).ok()) << spec.path;
        return id;
    }
    std::map<std::string, std::string> snapshot() const { return fixture::snapshot(dir.path()); }
    std::string content(const std::string& name) const { return fixture::read_text_file(dir / name); }
    bool journal_exists() const { return fs::exists(dir / "VELDORIN.JNL"); }
};

void expect_refused(const std::function<void()>& step)
{
    EXPECT_THROW(step(), veldorin::TransactionMisuse);
}

// The journal's refusals are faults of the program, as the transaction's are.
void expect_fault_of_the_program(const std::function<void()>& step)
{
    try {
        step();
        ADD_FAILURE() << "not refused";
    } catch (const veldorin::Error& refused) {
        EXPECT_EQ(refused.kind(), veldorin::ErrorKind::internal) << refused.what();
    }
}

TEST(Transaction, EveryStepOutOfTurnIsRefusedBeforeItTouchesAnything)
{
    auto idle = [](Engine&) {};
    auto recovered = [](Engine& e) { (void)e.t.recover(); };
    auto open = [](Engine& e) { must(e.t.begin()); };
    auto changing = [](Engine& e) {
        must(e.t.begin());
        must(e.t.apply({Change::write_at(e.hdr, 0, bytes("H"))}));
    };
    auto in_savepoint = [](Engine& e) {
        must(e.t.begin());
        e.t.begin_savepoint();
        must(e.t.apply({Change::write_at(e.hdr, 1, bytes("S"))}));
    };
    // Its new content held in memory, never written: a commit would make
    // the other files durable without it.
    auto holding = [](Engine& e) {
        must(e.t.begin());
        must(e.t.apply({Change::append_to(e.idx, bytes("new"))}));
        e.t.hold(e.hdr);
    };
    auto committed = [](Engine& e) {
        must(e.t.apply({Change::write_at(e.hdr, 0, bytes("H"))}));
        EXPECT_TRUE(e.t.commit().ok());
    };
    auto rolled_back = [](Engine& e) {
        must(e.t.apply({Change::write_at(e.hdr, 0, bytes("H"))}));
        EXPECT_EQ(e.t.roll_back(), veldorin::StepFailures{});
    };
    // No room for the journal: nothing was changed, and the state is idle.
    auto failed_begin = [](Engine& e) {
        e.disk.fail_create = ENOSPC;
        EXPECT_FALSE(e.t.begin().ok());
        e.disk.fail_create = 0;
    };
    const FileId never_opened = 7;
    auto apply_a_write = [](Engine& e) { (void)e.t.apply({Change::write_at(e.hdr, 0, bytes("X"))}); };
    auto protect = [](Engine& e) { e.t.protect(e.txt, 0, bytes("0123")); };
    auto open_another = [](Engine& e) {
        FileId id = 0;
        (void)e.t.open(e.spec("MSGTXT.BBS", FileRole::msgtxt), id);
    };
    auto commit = [](Engine& e) { (void)e.t.commit(); };
    auto begin = [](Engine& e) { (void)e.t.begin(); };

    struct Case {
        const char* name;
        std::function<void(Engine&)> before;  // brings the transaction into the state in question
        std::function<void(Engine&)> step;
    };
    const Case cases[] = {
        {"commit while idle", idle, commit},
        {"commit inside a savepoint", in_savepoint, commit},
        {"commit without the write-back of a file held", holding, commit},
        {"a change after the commit", committed, apply_a_write},
        {"a change after the rollback", rolled_back, apply_a_write},
        {"old bytes after the commit", committed, protect},
        {"old bytes after the rollback", rolled_back, protect},
        {"a file after the commit", committed, open_another},
        {"a file after the rollback", rolled_back, open_another},
        {"old bytes once the journal exists", open, protect},
        {"old bytes once changing", changing, protect},
        {"a file once the journal exists", open, open_another},
        {"begin twice", open, begin},
        {"begin after a change", changing, begin},
        {"begin without a journal once open", open, [](Engine& e) { e.t.begin_without_journal(); }},
        {"begin again after a begin that failed", failed_begin, begin},
        {"a change set again after a begin that failed", failed_begin, apply_a_write},
        {"a savepoint inside a savepoint", in_savepoint, [](Engine& e) { e.t.begin_savepoint(); }},
        {"a savepoint while idle", idle, [](Engine& e) { e.t.begin_savepoint(); }},
        {"a savepoint after the commit", committed, [](Engine& e) { e.t.begin_savepoint(); }},
        {"a savepoint released outside one", changing, [](Engine& e) { e.t.release_savepoint(); }},
        {"recovery once open", open, [](Engine& e) { (void)e.t.recover(); }},
        {"recovery twice", recovered, [](Engine& e) { (void)e.t.recover(); }},
        {"close while changing", changing, [](Engine& e) { (void)e.t.close(); }},
        {"close while open", open, [](Engine& e) { (void)e.t.close(); }},
        {"hold while idle", idle, [](Engine& e) { e.t.hold(e.hdr); }},
        {"open_handle of a file opened now", open, [](Engine& e) { (void)e.t.open_handle(e.txt); }},
        {"close_handle of a file opened now", changing, [](Engine& e) { (void)e.t.close_handle(e.hdr); }},
        {"a change of a file never opened, behind one of a file opened", changing,
         [=](Engine& e) {
             (void)e.t.apply({Change::write_at(e.hdr, 5, bytes("X")), Change::write_at(never_opened, 0, bytes("X"))});
         }},
        {"a change set from idle with a file never opened", idle,
         [=](Engine& e) {
             (void)e.t.apply({Change::write_at(e.hdr, 5, bytes("X")), Change::cut_to(never_opened, 0)});
         }},
        {"old bytes of a file never opened", idle, [=](Engine& e) { e.t.protect(never_opened, 0, bytes("X")); }},
        {"hold of a file never opened", open, [=](Engine& e) { e.t.hold(never_opened); }},
        {"open_handle of a file never opened", open, [=](Engine& e) { (void)e.t.open_handle(never_opened); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        c.before(e);
        const auto files = e.snapshot();
        const State state = e.t.state();
        const bool savepoint = e.t.in_savepoint();
        const bool journaled = e.t.journaled();
        expect_refused([&] { c.step(e); });
        EXPECT_EQ(e.t.state(), state) << veldorin::state_name(e.t.state());
        EXPECT_EQ(e.t.in_savepoint(), savepoint);
        EXPECT_EQ(e.t.journaled(), journaled);
        EXPECT_EQ(e.snapshot(), files);
    }
}

// A refusal leaves nothing behind in the transaction either: the caller's
// next step in turn goes through as it would have.
TEST(Transaction, ARefusedChangeSetFromIdleLeavesTheTransactionToBegin)
{
    Engine e;
    expect_refused([&] { (void)e.t.apply({Change::write_at(e.hdr, 5, bytes("X")), Change::cut_to(9, 0)}); });
    must(e.t.begin());
    EXPECT_EQ(e.t.state(), State::open);
    EXPECT_TRUE(e.t.commit().ok());
    EXPECT_EQ(e.snapshot(), e.start);
}

TEST(Transaction, TheJournalRefusesOldBytesAndFilesOutOfTurn)
{
    using veldorin::Journal;
    const unsigned char old[] = {'o', 'l', 'd'};
    struct Case {
        const char* name;
        bool begun;
        std::function<void(Journal&, File&)> step;
    };
    const Case cases[] = {
        {"a later batch before begin", false,
         [&](Journal& j, File&) { (void)j.add_batch({{0, 0, old, sizeof old}}); }},
        {"later old bytes before begin", false,
         [&](Journal& j, File&) { (void)j.add_old_bytes(0, 0, old, sizeof old); }},
        {"old bytes of the first batch after begin", true,
         [&](Journal& j, File&) { j.keep_old_bytes(0, 0, old, sizeof old); }},
        {"held old bytes of the first batch after begin", true,
         [&](Journal& j, File&) { j.keep_old_bytes_held(0, 0, old, sizeof old); }},
        {"a file after begin", true,
         [](Journal& j, File& f) { (void)j.add_file("MSGTXT.BBS", FileRole::msgtxt, f); }},
        {"a file by its status after begin", true,
         [](Journal& j, File&) { j.add_file_by_status("MSGTXT.BBS", FileRole::msgtxt, veldorin::PathStatus{}); }},
        {"an absent file after begin", true,
         [](Journal& j, File&) { j.add_absent_file("ECHOMAIL.BBS", FileRole::echomail_queue); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        std::unique_ptr<File> file;
        ASSERT_TRUE(e.disk.open((e.dir / "MSGHDR.BBS").string(), veldorin::OpenMode::update, file).ok());
        Journal journal(e.disk, e.dir.path().string());
        ASSERT_TRUE(journal.add_file("MSGHDR.BBS", FileRole::msghdr, *file).ok());
        if (c.begun) {
            ASSERT_TRUE(journal.begin().ok());
        }
        const auto files = e.snapshot();
        expect_fault_of_the_program([&] { c.step(journal, *file); });
        EXPECT_EQ(e.snapshot(), files);
        EXPECT_EQ(journal.active(), c.begun);
    }
}

TEST(Transaction, OldBytesCountAsProtectedOnlyOnceTheirBatchIsSynced)
{
    for (bool begin_syncs : {true, false}) {
        SCOPED_TRACE(begin_syncs ? "the first batch synced" : "the first batch not synced");
        Engine e;
        std::unique_ptr<File> file;
        ASSERT_TRUE(e.disk.open((e.dir / "MSGTXT.BBS").string(), veldorin::OpenMode::update, file).ok());
        veldorin::Journal journal(e.disk, e.dir.path().string());
        ASSERT_TRUE(journal.add_file("MSGTXT.BBS", FileRole::msgtxt, *file).ok());
        const auto* text = reinterpret_cast<const unsigned char*>(e.txt_bytes.data());
        journal.keep_old_bytes(0, 10, text + 10, 20);
        EXPECT_FALSE(journal.covers(0, 10, 20));
        e.disk.fail_syncs = begin_syncs ? 0 : 1;
        EXPECT_EQ(journal.begin().ok(), begin_syncs);
        EXPECT_EQ(journal.covers(0, 10, 20), begin_syncs);
        EXPECT_FALSE(journal.covers(0, 10, 21));
        EXPECT_FALSE(journal.covers(0, 0, 11));
        if (!begin_syncs) {
            EXPECT_FALSE(e.journal_exists());
            continue;
        }
        // A later batch that reached the file but not the disk.
        e.disk.fail_syncs = 1;
        EXPECT_FALSE(journal.add_old_bytes(0, 100, text + 100, 10).ok());
        EXPECT_FALSE(journal.covers(0, 100, 10));
        ASSERT_TRUE(journal.add_old_bytes(0, 200, text + 200, 10).ok());
        EXPECT_TRUE(journal.covers(0, 200, 10));
        EXPECT_TRUE(journal.covers(0, 10, 20));
        ASSERT_TRUE(journal.finish().ok());
    }
}

// The first change set journals, in the batch that begins the journal, the
// old bytes of every range it overwrites or cuts away, each byte once and
// nothing of what it appends; that journal alone puts every file back.
TEST(Transaction, AChangeSetFromIdleJournalsWhatItOverwritesAndItsJournalPutsEveryFileBack)
{
    Engine e;
    const ChangeSet changes = {
        Change::write_at(e.hdr, 10, bytes("XXXX")),
        Change::write_at(e.hdr, 12, bytes("YYYY")),   // over the last one's end
        Change::write_at(e.hdr, 398, bytes("TAIL!")),  // its first two bytes old, the rest growth
        Change::cut_to(e.txt, 100),
        Change::append_to(e.idx, bytes("appended")),
    };
    must(e.t.apply(changes));
    EXPECT_EQ(e.t.state(), State::changing);
    ASSERT_TRUE(e.journal_exists());
    EXPECT_TRUE(e.t.journaled());
    EXPECT_LT(e.disk.first("sync VELDORIN.JNL"), e.disk.first("write MSGHDR.BBS"));
    EXPECT_LT(e.disk.first("sync VELDORIN.JNL"), e.disk.first("truncate MSGTXT.BBS"));
    // MSGHDR.BBS is read for its fingerprint alone: its old bytes come from
    // the image its caller holds.
    EXPECT_EQ(e.disk.count("read MSGHDR.BBS"), 1u);

    std::string header = e.hdr_bytes;
    header.replace(10, 6, "XXYYYY");
    header.replace(398, 2, "TAIL!");
    EXPECT_EQ(e.content("MSGHDR.BBS"), header);
    EXPECT_EQ(e.content("MSGTXT.BBS"), e.txt_bytes.substr(0, 100));
    EXPECT_EQ(e.content("MSGIDX.BBS"), e.idx_bytes + "appended");

    const std::string journal = e.content("VELDORIN.JNL");
    const veldorin::DecodedJournal decoded = veldorin::decode_journal(journal);
    ASSERT_TRUE(decoded.sealed);
    EXPECT_FALSE(decoded.torn || decoded.damaged);
    ASSERT_EQ(decoded.contents.files.size(), 3u);
    EXPECT_EQ(decoded.contents.files[e.hdr].size, e.hdr_bytes.size());
    EXPECT_EQ(decoded.contents.files[e.txt].size, e.txt_bytes.size());
    EXPECT_EQ(decoded.contents.files[e.idx].size, e.idx_bytes.size());
    using Kept = std::tuple<std::uint32_t, std::uint64_t, std::string>;
    std::set<Kept> kept;
    for (const auto& old : decoded.contents.old_bytes)
        EXPECT_TRUE(kept.emplace(old.file, old.offset, std::string(old.bytes.begin(), old.bytes.end())).second);
    const std::set<Kept> overwritten = {
        {e.hdr, 10, e.hdr_bytes.substr(10, 6)},
        {e.hdr, 398, e.hdr_bytes.substr(398)},
        {e.txt, 100, e.txt_bytes.substr(100)},
    };
    EXPECT_EQ(kept, overwritten);

    EXPECT_TRUE(e.t.commit().ok());
    EXPECT_FALSE(e.journal_exists());
    // The journal as it stood before the commit, found by a later run.
    fixture::write_file(e.dir / "VELDORIN.JNL", journal);
    fs::permissions(e.dir / "VELDORIN.JNL", fs::perms::owner_read | fs::perms::owner_write);
    veldorin::PosixFileSystem posix;
    const veldorin::JournalRecovery recovery = veldorin::recover_journal(posix, e.dir.path().string());
    EXPECT_EQ(recovery.judgement.verdict, veldorin::JournalJudgement::Verdict::applies) << recovery.judgement.reason;
    EXPECT_EQ(recovery.failures, veldorin::StepFailures{});
    EXPECT_EQ(e.snapshot(), e.start);
}

// Read, then grown by another program before the transaction began: the
// caller's image is no longer the file, and nothing may be journaled from it.
TEST(Transaction, AFileThatChangedSinceItWasReadIsRefusedAtBegin)
{
    struct Case {
        const char* name;
        std::function<ChangeResult(Engine&)> begin;
    };
    const Case cases[] = {
        {"begin", [](Engine& e) { return e.t.begin(); }},
        {"a change set from idle", [](Engine& e) { return e.t.apply({Change::write_at(e.hdr, 0, bytes("X"))}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        const std::string read_then(36, 'r');
        fixture::write_file(e.dir / "MSGTOIDX.BBS", read_then + read_then);
        FileSpec spec = e.spec("MSGTOIDX.BBS", FileRole::msgtoidx);
        spec.image = bytes(read_then);
        spec.has_image = true;
        const FileId changed = e.take(spec);
        const auto files = e.snapshot();
        const ChangeResult result = c.begin(e);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.file(), changed);
        EXPECT_EQ(result.step(), Step::open);
        EXPECT_EQ(result.reason(), "it changed since it was read (36 bytes, now 72)");
        EXPECT_EQ(e.t.state(), State::idle);
        EXPECT_EQ(e.snapshot(), files);
        EXPECT_EQ(e.disk.count("write MSGHDR.BBS"), 0u);
    }
}

// Whether the ranges a savepoint's rollback says it changed cover the bytes
// from `from` to `to` of `file` (a range of no count: the file cut back
// there, all beyond it).
bool restored(const veldorin::SavepointRollback& back, FileId file, std::uint64_t from, std::uint64_t to)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    constexpr std::uint64_t to_the_end = std::numeric_limits<std::uint64_t>::max();
    for (const veldorin::RestoredRange& r : back.restored)
        if (r.file == file)
            ranges.emplace_back(r.offset, r.count == 0 ? to_the_end : r.offset + r.count);
    std::sort(ranges.begin(), ranges.end());
    std::uint64_t reached = from;
    for (const auto& [start, end] : ranges)
        if (start <= reached)
            reached = std::max(reached, end);
    return reached >= to;
}

TEST(Transaction, ASavepointsRollbackTakesBackOnlyWhatChangedInIt)
{
    Engine e;
    FileSpec queue_spec = e.spec("ECHOMAIL.BBS", FileRole::echomail_queue);
    queue_spec.opening = FileSpec::Opening::absent;
    const FileId queue = e.take(queue_spec);
    must(e.t.begin());
    must(e.t.apply({Change::write_at(e.hdr, 0, bytes("K")), Change::write_at(e.txt, 20, bytes("KEPT"))}));
    auto before = e.snapshot();

    e.t.begin_savepoint();
    must(e.t.apply({
        Change::write_at(e.hdr, 10, bytes("XXXX")),
        Change::write_at(e.hdr, 398, bytes("GROWN")),
        Change::append_to(e.idx, bytes("more")),
        Change::append_to(queue, bytes("queued")),
    }));
    must(e.t.apply({Change::write_at(e.hdr, 11, bytes("again")), Change::cut_to(e.txt, 22)}));
    ASSERT_TRUE(fs::exists(e.dir / "ECHOMAIL.BBS"));
    const veldorin::SavepointRollback back = e.t.roll_back_savepoint();
    EXPECT_EQ(back.failures, veldorin::StepFailures{});
    EXPECT_FALSE(e.t.in_savepoint());
    EXPECT_EQ(e.t.state(), State::changing);
    // The journal keeps what the savepoint's changes journaled.
    auto now = e.snapshot();
    now.erase("VELDORIN.JNL");
    before.erase("VELDORIN.JNL");
    EXPECT_EQ(now, before);
    EXPECT_TRUE(restored(back, e.hdr, 10, 16));
    EXPECT_TRUE(restored(back, e.hdr, 398, 403));
    EXPECT_TRUE(restored(back, e.txt, 22, 300));
    EXPECT_TRUE(restored(back, e.idx, 30, 34));

    // What came before the savepoint is committed, and nothing of it.
    EXPECT_TRUE(e.t.commit().ok());
    EXPECT_EQ(e.snapshot(), before);
}

TEST(Transaction, ACommitThatCannotSyncTakesTheWholeTransactionBack)
{
    struct Case {
        int failing_syncs;
        State state;
        bool journal_stays;
    };
    const Case cases[] = {
        {1, State::rolled_back, false},
        // The rollback cannot make the files durable either: the journal
        // stays for the next transaction.
        {1000, State::failed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.failing_syncs) + " syncs fail");
        Engine e;
        must(e.t.begin());
        must(e.t.apply({Change::write_at(e.hdr, 10, bytes("XXXX")), Change::cut_to(e.txt, 50),
                        Change::append_to(e.idx, bytes("appended"))}));
        e.disk.fail_syncs = c.failing_syncs;
        const veldorin::CommitResult result = e.t.commit();
        EXPECT_FALSE(result.ok());
        ASSERT_FALSE(result.failures.empty());
        EXPECT_EQ(result.failures.front().step(), Step::sync);
        EXPECT_EQ(e.t.state(), c.state);
        EXPECT_EQ(e.journal_exists(), c.journal_stays);
        EXPECT_EQ(result.rollback_failures.empty(), !c.journal_stays);
        if (c.journal_stays) {
            e.disk.fail_syncs = 0;
            veldorin::PosixFileSystem posix;
            const veldorin::JournalRecovery next = veldorin::recover_journal(posix, e.dir.path().string());
            EXPECT_EQ(next.judgement.verdict, veldorin::JournalJudgement::Verdict::applies) << next.judgement.reason;
        }
        EXPECT_EQ(e.snapshot(), e.start);
    }
}

TEST(Transaction, ABestEffortFileThatCannotBeSyncedIsToldAndTheCommitGoesThrough)
{
    Engine e;
    fixture::write_file(e.dir / "OUT.TXT", std::string("queued\n"));
    FileSpec spec = e.spec("OUT.TXT", FileRole::export_file);
    spec.journal_name.clear();
    spec.opening = FileSpec::Opening::at_first_write;
    spec.best_effort = true;
    const FileId out = e.take(spec);
    must(e.t.begin());
    must(e.t.apply({Change::append_to(out, bytes("entry\n")), Change::write_at(e.hdr, 0, bytes("H"))}));
    e.disk.fail_syncs_of = "OUT.TXT";
    const veldorin::CommitResult result = e.t.commit();
    EXPECT_TRUE(result.ok());
    ASSERT_EQ(result.notes.size(), 1u);
    EXPECT_EQ(result.notes[0].file(), out);
    EXPECT_EQ(result.notes[0].step(), Step::sync);
    EXPECT_EQ(e.t.state(), State::committed);
    EXPECT_FALSE(e.journal_exists());
    EXPECT_EQ(e.content("OUT.TXT"), "queued\nentry\n");
    EXPECT_EQ(e.content("MSGHDR.BBS"), "H" + e.hdr_bytes.substr(1));
}

TEST(Transaction, ChangesThatFollowOneAnotherGoOutTogether)
{
    struct Case {
        const char* name;
        std::function<ChangeSet(const Engine&)> changes;
        const char* file;
        std::size_t writes, truncates;
        std::function<std::string(const Engine&)> content;
    };
    const Case cases[] = {
        {"writes that follow one another",
         [](const Engine& e) {
             return ChangeSet{Change::write_at(e.hdr, 10, bytes("abc")), Change::write_at(e.hdr, 13, bytes("def")),
                              Change::write_at(e.hdr, 16, bytes("gh"))};
         },
         "MSGHDR.BBS", 1, 0,
         [](const Engine& e) { return e.hdr_bytes.substr(0, 10) + "abcdefgh" + e.hdr_bytes.substr(18); }},
        {"writes with a gap between them",
         [](const Engine& e) {
             return ChangeSet{Change::write_at(e.hdr, 10, bytes("abc")), Change::write_at(e.hdr, 20, bytes("def"))};
         },
         "MSGHDR.BBS", 2, 0,
         [](const Engine& e) {
             return e.hdr_bytes.substr(0, 10) + "abc" + e.hdr_bytes.substr(13, 7) + "def" + e.hdr_bytes.substr(23);
         }},
        {"appends",
         [](const Engine& e) {
             return ChangeSet{Change::append_to(e.idx, bytes("12")), Change::append_to(e.idx, bytes("34")),
                              Change::append_to(e.idx, bytes("56"))};
         },
         "MSGIDX.BBS", 1, 0, [](const Engine& e) { return e.idx_bytes + "123456"; }},
        {"cuts each to a smaller size",
         [](const Engine& e) {
             return ChangeSet{Change::cut_to(e.txt, 200), Change::cut_to(e.txt, 150), Change::cut_to(e.txt, 100)};
         },
         "MSGTXT.BBS", 0, 1, [](const Engine& e) { return e.txt_bytes.substr(0, 100); }},
        // The second cut makes the file longer again, with zeros.
        {"a cut to a larger size after a smaller",
         [](const Engine& e) { return ChangeSet{Change::cut_to(e.txt, 100), Change::cut_to(e.txt, 200)}; },
         "MSGTXT.BBS", 0, 2, [](const Engine& e) { return e.txt_bytes.substr(0, 100) + std::string(100, '\0'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        must(e.t.begin());
        e.disk.events.clear();
        must(e.t.apply(c.changes(e)));
        EXPECT_EQ(e.disk.count(std::string("write ") + c.file), c.writes);
        EXPECT_EQ(e.disk.count(std::string("truncate ") + c.file), c.truncates);
        EXPECT_EQ(e.content(c.file), c.content(e));
        EXPECT_EQ(e.t.roll_back(), veldorin::StepFailures{});
        EXPECT_EQ(e.snapshot(), e.start);
    }
}

// After begin, old bytes the journal does not hold yet go into a batch of
// their own, synced before the change that overwrites them; what the
// journal holds already, and what lies beyond a file's size at begin, need
// none.
TEST(Transaction, AWriteAfterBeginJournalsTheOldBytesItIsTheFirstToReach)
{
    Engine e;
    e.t.protect(e.txt, 0, bytes(e.txt_bytes).first(20));
    must(e.t.begin());
    const auto journal_size = [&] { return fs::file_size(e.dir / "VELDORIN.JNL"); };
    const auto begun = journal_size();
    const struct {
        const char* name;
        std::uint64_t offset;
        std::string_view text;
        bool new_batch;
    } steps[] = {
        {"within what was protected before begin", 5, "12345", false},
        {"where the journal holds nothing", 50, "ABCDEFGHIJ", true},
        {"within what the last batch holds", 52, "xyz", false},
        {"reaching past what it holds", 55, "0123456789", true},
        {"beyond the size at begin", 300, "grown", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const auto size = journal_size();
        e.disk.events.clear();
        must(e.t.apply({Change::write_at(e.txt, step.offset, bytes(step.text))}));
        EXPECT_EQ(journal_size() > size, step.new_batch);
        EXPECT_EQ(e.disk.count("sync VELDORIN.JNL"), step.new_batch ? 1u : 0u);
        if (step.new_batch) {
            EXPECT_LT(e.disk.first("sync VELDORIN.JNL"), e.disk.first("write MSGTXT.BBS"));
        }
    }
    EXPECT_GT(journal_size(), begun);
    EXPECT_EQ(e.t.roll_back(), veldorin::StepFailures{});
    EXPECT_EQ(e.t.state(), State::rolled_back);
    EXPECT_EQ(e.snapshot(), e.start);
}

}  // namespace

namespace {

// A file whose appends are gathered: nothing goes out until a flush, a step
// that reaches the gathered bytes, or the commit; rewrites in place wait
// behind them, seen by reads; a savepoint rolled back drops its part
// without a write; a gathered write that fails takes the bytes of earlier
// savepoints with it, which that savepoint's rollback says.
TEST(Transaction, GatheredAppendsGoOutInOnePieceWhenFlushedOrReached)
{
    Engine e;
    FileSpec gathering = e.spec("MSGTOIDX.BBS", FileRole::msgtoidx);
    gathering.gather_limit = 64;
    fixture::write_file(e.dir / "MSGTOIDX.BBS", std::string("0123456789"));
    const FileId to = e.take(gathering);
    must(e.t.begin());
    e.disk.events.clear();

    // Appends at the end, as writes and as appends, wait in memory.
    must(e.t.apply(Change::write_at(to, 10, bytes("abc"))));
    must(e.t.apply(Change::append_to(to, bytes("def"))));
    EXPECT_EQ(e.disk.count("write MSGTOIDX.BBS"), 0u);
    EXPECT_EQ(e.content("MSGTOIDX.BBS"), "0123456789");
    // A rewrite below them waits as well, and a read sees it.
    must(e.t.apply(Change::write_at(to, 2, bytes("X"))));
    EXPECT_EQ(e.disk.count("write MSGTOIDX.BBS"), 0u);
    char head[4] = {};
    ASSERT_TRUE(e.t.read_at(to, 0, head, 4).ok());
    EXPECT_EQ(std::string(head, 4), "01X3");
    EXPECT_EQ(e.content("MSGTOIDX.BBS"), "0123456789");
    // A savepoint's appends rolled back are dropped, and its rewrite of a
    // gathered byte put back there, without a write.
    e.t.begin_savepoint();
    must(e.t.apply(Change::write_at(to, 11, bytes("Y"))));
    must(e.t.apply(Change::append_to(to, bytes("ghi"))));
    const std::size_t writes = e.disk.count("write MSGTOIDX.BBS");
    EXPECT_EQ(e.t.roll_back_savepoint().failures, veldorin::StepFailures{});
    EXPECT_EQ(e.disk.count("write MSGTOIDX.BBS"), writes);
    EXPECT_EQ(e.t.gathered(to), 6u + 1u);
    // A read that reaches the appends writes them first, in one piece, and
    // the rewrite after them.
    char read[16] = {};
    ASSERT_TRUE(e.t.read_at(to, 8, read, 8).ok());
    EXPECT_EQ(std::string(read, 8), "89abcdef");
    EXPECT_EQ(e.disk.count("write MSGTOIDX.BBS"), writes + 2);
    EXPECT_EQ(e.t.gathered(to), 0u);
    EXPECT_EQ(e.content("MSGTOIDX.BBS"), "01X3456789abcdef");
    // Past its bound the gathered bytes go out before more are gathered.
    must(e.t.apply(Change::append_to(to, bytes(std::string(60, 'p')))));
    must(e.t.apply(Change::append_to(to, bytes(std::string(10, 'q')))));
    EXPECT_EQ(e.disk.count("write MSGTOIDX.BBS"), writes + 3);
    EXPECT_EQ(e.t.gathered(to), 10u);
    // The commit writes the rest before its sync.
    ASSERT_TRUE(e.t.commit().ok());
    const auto last_write = std::find(e.disk.events.rbegin(), e.disk.events.rend(), "write MSGTOIDX.BBS");
    ASSERT_NE(last_write, e.disk.events.rend());
    EXPECT_LT(static_cast<std::size_t>(e.disk.events.rend() - last_write - 1), e.disk.first("sync MSGTOIDX.BBS"));
    EXPECT_EQ(e.content("MSGTOIDX.BBS"), "01X3456789abcdef" + std::string(60, 'p') + std::string(10, 'q'));
}

// Rewrites in place a few bytes apart go out as one write; the bytes
// between them stay as they were.
TEST(Transaction, RewritesCloseTogetherGoOutAsOneWrite)
{
    Engine e;
    FileSpec gathering = e.spec("MSGTOIDX.BBS", FileRole::msgtoidx);
    gathering.gather_limit = 64;
    fixture::write_file(e.dir / "MSGTOIDX.BBS", std::string("0123456789"));
    const FileId to = e.take(gathering);
    must(e.t.begin());
    e.disk.events.clear();
    must(e.t.apply(Change::write_at(to, 5, bytes("b"))));
    must(e.t.apply(Change::write_at(to, 1, bytes("a"))));
    must(e.t.apply(Change::write_at(to, 8, bytes("c"))));
    EXPECT_EQ(e.disk.count("write MSGTOIDX.BBS"), 0u);
    must(e.t.flush(to));
    EXPECT_EQ(e.disk.count("write MSGTOIDX.BBS"), 1u);
    EXPECT_EQ(e.content("MSGTOIDX.BBS"), "0a234b67c9");
    ASSERT_TRUE(e.t.commit().ok());
    EXPECT_EQ(e.content("MSGTOIDX.BBS"), "0a234b67c9");
}

// A file system whose writes fail once asked to, and whose process may
// not make a file grow past `size_limit`.
class FailingWrites final : public fixture::ForwardingFileSystem {
public:
    FailingWrites() : ForwardingFileSystem(posix_) {}
    bool fail = false;
    std::uint64_t size_limit = NO_SIZE_LIMIT;
    int writes = 0;
    std::uint64_t file_size_limit() override { return size_limit; }

private:
    class Failing final : public fixture::ForwardingFile {
    public:
        Failing(std::unique_ptr<File> real, FailingWrites& owner) : ForwardingFile(std::move(real)), owner_(owner) {}
        IoResult write_at(std::uint64_t offset, const void* buffer, std::size_t count) override
        {
            ++owner_.writes;
            if (owner_.fail || offset + count > owner_.size_limit)
                return IoResult::failure(owner_.fail ? ENOSPC : EFBIG);
            return real_->write_at(offset, buffer, count);
        }

    private:
        FailingWrites& owner_;
    };
    std::unique_ptr<File> wrap(std::unique_ptr<File> file) override
    {
        return std::make_unique<Failing>(std::move(file), *this);
    }
    veldorin::PosixFileSystem posix_;
};

// One base file whose appends are gathered, holding `content`, on a file
// system whose writes can be made to fail; its transaction begun.
struct GatheringFile {
    fixture::TempDir dir;
    FailingWrites disk;
    veldorin::Transaction t{disk, dir.path().string()};
    const std::string name;
    FileId id = 0;

    GatheringFile(std::string file_name, FileRole role, const std::string& content) : name(std::move(file_name))
    {
        fixture::write_file(dir / name, content);
        FileSpec spec;
        spec.path = (dir / name).string();
        spec.journal_name = name;
        spec.role = role;
        spec.gather_limit = 1024;
        must(t.open(spec, id));
        must(t.begin());
    }
    std::string content() const { return fixture::read_text_file(dir / name); }
};

TEST(Transaction, AGatheredWriteThatFailsIsTheWritesFailureAndLosesEarlierSavepointsBytes)
{
    GatheringFile g("MSGTXT.BBS", FileRole::msgtxt, "base");
    veldorin::Transaction& t = g.t;
    FailingWrites& disk = g.disk;
    const FileId txt = g.id;
    // The first step's bytes wait, as the second's do; the write fails.
    t.begin_savepoint();
    must(t.apply(Change::append_to(txt, bytes("first"))));
    t.release_savepoint();
    t.begin_savepoint();
    must(t.apply(Change::append_to(txt, bytes("second"))));
    disk.fail = true;
    const ChangeResult flushed = t.flush(txt);
    EXPECT_FALSE(flushed.ok());
    EXPECT_EQ(flushed.file(), txt);
    EXPECT_EQ(flushed.step(), Step::write);
    disk.fail = false;
    // The second step's rollback cannot bring the first one's bytes back:
    // it says so, and the journal takes the whole transaction back.
    const veldorin::SavepointRollback back = t.roll_back_savepoint();
    ASSERT_EQ(back.failures.size(), 1u);
    EXPECT_NE(back.failures.front().find("MSGTXT.BBS"), std::string::npos);
    EXPECT_EQ(t.roll_back(), veldorin::StepFailures{});
    EXPECT_EQ(g.content(), "base");
}

// Steps whose bytes were lost with a failed gathered write, outside any
// savepoint, keep the transaction from committing: the journal takes it
// back, rewrites in place that waited behind the appends included.
TEST(Transaction, ACommitAfterAGatheredWriteFailedRollsBackWhole)
{
    for (bool rewrite_fails : {false, true}) {
        SCOPED_TRACE(rewrite_fails ? "the rewrite's write fails" : "the appends' write fails");
        GatheringFile g("MSGHDR.BBS", FileRole::msghdr, "0123456789");
        must(g.t.apply(Change::append_to(g.id, bytes("new"))));
        must(g.t.apply(Change::write_at(g.id, 3, bytes("X"))));
        if (rewrite_fails)
            must(g.t.flush_appends(g.id));
        g.disk.fail = true;
        EXPECT_FALSE(g.t.flush(g.id).ok());
        g.disk.fail = false;
        const veldorin::CommitResult committed = g.t.commit();
        EXPECT_FALSE(committed.ok());
        EXPECT_EQ(g.t.state(), State::rolled_back);
        EXPECT_EQ(g.content(), "0123456789");
    }
}

// A write that would take a file past the process's size limit is made at
// once, never gathered, so that it fails in the step that asked for it;
// what was gathered before it goes out first.
TEST(Transaction, AWritePastTheSizeLimitIsMadeAtOnce)
{
    GatheringFile g("MSGTXT.BBS", FileRole::msgtxt, "base");
    g.disk.size_limit = 10;  // the journal's own writes are made
    g.disk.writes = 0;
    must(g.t.apply(Change::append_to(g.id, bytes("abc"))));
    EXPECT_EQ(g.disk.writes, 0);
    g.t.begin_savepoint();
    const ChangeResult past = g.t.apply(Change::append_to(g.id, bytes("defghij")));
    EXPECT_FALSE(past.ok());
    EXPECT_EQ(past.io().error(), EFBIG);
    EXPECT_EQ(g.disk.writes, 2);  // the gathered bytes, then the failed one
    EXPECT_EQ(g.content(), "baseabc");
    EXPECT_EQ(g.t.roll_back_savepoint().failures, veldorin::StepFailures{});
    ASSERT_TRUE(g.t.commit().ok());
    EXPECT_EQ(g.content(), "baseabc");
}

}  // namespace
