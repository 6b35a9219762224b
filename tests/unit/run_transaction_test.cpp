// The forwarding run's transaction on a real board directory: the states it goes
// through, the steps it refuses out of turn, and what commit and abort leave
// on disk when the files go along and when they do not.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base_check.h"
#include "board_builder.h"
#include "forwarding_file_system.h"
#include "msgbase/message_base.h"
#include "msgbase/run_transaction.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/error.h"
#include "platform/posix_file_system.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using veldorin::File;
using veldorin::IoResult;
using veldorin::RunTransaction;
using State = veldorin::TransactionState;

// The system's file system with failures switched on: the next syncs, the
// next truncations, the journal's creation.
class SwitchedFaults final : public fixture::ForwardingFileSystem {
public:
    SwitchedFaults() : ForwardingFileSystem(posix_) {}

    int fail_syncs = 0;
    int fail_truncations = 0;
    int fail_create = 0;  // the errno a creation fails with, or 0

    IoResult create(const std::string& path, std::unique_ptr<File>& file, veldorin::Sharing sharing) override
    {
        if (fail_create != 0)
            return IoResult::failure(fail_create);
        return ForwardingFileSystem::create(path, file, sharing);
    }

private:
    class SwitchedFile final : public fixture::ForwardingFile {
    public:
        SwitchedFile(std::unique_ptr<File> real, SwitchedFaults& owner) : ForwardingFile(std::move(real)), owner_(owner)
        {
        }
        IoResult truncate(std::uint64_t size) override
        {
            return owner_.fails(owner_.fail_truncations) ? IoResult::failure(EIO) : real_->truncate(size);
        }
        IoResult sync() override { return owner_.fails(owner_.fail_syncs) ? IoResult::failure(EIO) : real_->sync(); }

    private:
        SwitchedFaults& owner_;
    };

    bool fails(int& count)
    {
        if (count == 0)
            return false;
        --count;
        return true;
    }
    std::unique_ptr<File> wrap(std::unique_ptr<File> file) override
    {
        return std::make_unique<SwitchedFile>(std::move(file), *this);
    }

    veldorin::PosixFileSystem posix_;
};

// Two messages for John Doe on board 5 and one for nobody listed.
void write_board(const fs::path& dir)
{
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(5, "General");
    for (const char* to : {"John Doe", "Somebody", "John Doe"}) {
        fixture::Message m;
        m.board = 5;
        m.to = to;
        board.message(m);
    }
    board.write(dir);
}

const veldorin::ProtectionPlan PLAN{{0, 2}, {0, 2}, {}, false};

// A run's base and transaction, opened and loaded in a fresh board directory
// that is the current one while the object lives.
class OpenRun {
public:
    OpenRun() : before_(fs::current_path())
    {
        write_board(dir_.path());
        fs::current_path(dir_.path());
        start_ = fixture::snapshot(dir_.path());
        base_.open();
        base_.load();
    }
    ~OpenRun()
    {
        base_.close_quietly();
        fs::current_path(before_);
    }

    RunTransaction& transaction() { return transaction_; }
    SwitchedFaults& files() { return files_; }
    const fs::path& dir() const { return dir_.path(); }
    std::string notices() const { return notices_.captured(); }
    bool journal_exists() const { return fs::exists(dir_ / "VELDORIN.JNL"); }
    bool unchanged() const { return fixture::snapshot(dir_.path()) == start_; }
    // Every file as at the start, a journal aside.
    bool unchanged_but_the_journal() const
    {
        auto now = fixture::snapshot(dir_.path());
        now.erase("VELDORIN.JNL");
        return now == start_;
    }

    // Forwards the message at `position` as one netmail and deletes it, as
    // the engine does; `complete` false leaves it in hand after the netmail.
    void forward(std::size_t position, bool complete = true, const std::string& text = "Hello John.\r")
    {
        RunTransaction& t = transaction_;
        t.begin_message();
        veldorin::MsgHdrRecord header;
        ASSERT_TRUE(base_.read_header(position, header).ok());
        veldorin::MsgHdrRecord netmail = header;
        netmail.msg_number = t.take_message_number(1);
        netmail.board = 1;
        t.append_message(netmail, "", text);
        if (!complete)
            return;
        t.remove_from_index(position);
        veldorin::MsgHdrRecord deleted = header;
        deleted.msg_attr = veldorin::ATTR_DELETED;
        t.rewrite_header(position, header, deleted);
        veldorin::MsgToIdxRecord marker{};
        marker.to_name.set("Deleted");
        t.rewrite_addressee(position, marker);
        t.end_message(true);
    }

private:
    fs::path before_;
    fixture::TempDir dir_;
    SwitchedFaults files_;
    veldorin::DosNames names_{files_};
    veldorin::Transaction changes_{files_, ""};
    veldorin::MessageBase base_{changes_, names_};
    veldorin::Console notices_{nullptr};
    RunTransaction transaction_{changes_, base_, notices_};
    std::map<std::string, std::string> start_;
};

TEST(RunTransaction, ARunThatGoesThroughPassesEveryStateAndIsCommitted)
{
    OpenRun run;
    RunTransaction& t = run.transaction();
    EXPECT_EQ(t.state(), State::idle);
    t.recover_interrupted_run();
    t.protect(PLAN);
    EXPECT_EQ(t.state(), State::open);
    EXPECT_TRUE(t.journaled());
    EXPECT_TRUE(run.journal_exists());
    EXPECT_TRUE(run.unchanged_but_the_journal());

    run.forward(0);
    EXPECT_EQ(t.state(), State::changing);
    run.forward(2);
    EXPECT_EQ(t.messages_completed(), 2);
    t.write_back();
    t.commit();
    EXPECT_EQ(t.state(), State::committed);
    EXPECT_FALSE(run.journal_exists());
    EXPECT_EQ(run.notices(), "");
    fixture::Base base = fixture::read_base(run.dir());
    ASSERT_EQ(base.index.size(), 5u);
    EXPECT_EQ(base.index[0].msg_number, -1);
    EXPECT_EQ(base.index[1].msg_number, 2);
    EXPECT_EQ(base.index[2].msg_number, -1);
    EXPECT_EQ(base.index[3].msg_number, 4);
    EXPECT_EQ(base.index[4].msg_number, 5);
    EXPECT_EQ(base.to_index[0], "Deleted");
    fixture::expect_base_consistent(run.dir());
}

TEST(RunTransaction, StepsAskedOutOfTurnAreRefusedBeforeTheyTouchAnything)
{
    struct Case {
        const char* name;
        std::function<void(OpenRun&)> before;  // brings the transaction into the state in question
        std::function<void(RunTransaction&)> step;
    };
    auto none = [](OpenRun&) {};
    auto opened = [](OpenRun& run) { run.transaction().protect(PLAN); };
    auto in_message = [](OpenRun& run) {
        run.transaction().protect(PLAN);
        run.transaction().begin_message();
    };
    auto committed = [](OpenRun& run) {
        run.transaction().protect(PLAN);
        run.transaction().commit();
    };
    // A message forwarded and completed, the images not yet written back.
    auto completed = [](OpenRun& run) {
        run.transaction().protect(PLAN);
        run.forward(0);
    };
    veldorin::MsgHdrRecord header{};
    const Case cases[] = {
        {"commit while idle", none, [](RunTransaction& t) { t.commit(); }},
        {"a message while idle", none, [](RunTransaction& t) { t.begin_message(); }},
        {"write-back while idle", none, [](RunTransaction& t) { t.write_back(); }},
        {"protect twice", opened, [](RunTransaction& t) { t.protect(PLAN); }},
        {"recovery once open", opened, [](RunTransaction& t) { t.recover_interrupted_run(); }},
        {"a rewrite outside a message", opened, [&](RunTransaction& t) { t.rewrite_header(0, header, header); }},
        {"a number outside a message", opened, [](RunTransaction& t) { (void)t.take_message_number(1); }},
        {"an index change outside a message", opened, [](RunTransaction& t) { t.remove_from_index(0); }},
        {"an end without a message", opened, [](RunTransaction& t) { t.end_message(true); }},
        {"a message inside a message", in_message, [](RunTransaction& t) { t.begin_message(); }},
        {"write-back inside a message", in_message, [](RunTransaction& t) { t.write_back(); }},
        {"commit inside a message", in_message, [](RunTransaction& t) { t.commit(); }},
        {"a message after the commit", committed, [](RunTransaction& t) { t.begin_message(); }},
        {"commit twice", committed, [](RunTransaction& t) { t.commit(); }},
        // The index would hold fewer records than MSGHDR.BBS, with nothing
        // left to undo it.
        {"commit without the write-back", completed, [](RunTransaction& t) { t.commit(); }},
        {"write-back without a completed message", in_message,
         [](RunTransaction& t) {
             t.end_message(false);
             t.write_back();
         }},
        {"an export to a file the plan did not name", in_message,
         [](RunTransaction& t) { (void)t.append_export("ELSEWHERE.TXT", "text"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenRun run;
        c.before(run);
        const auto files = fixture::snapshot(run.dir());
        const State state = run.transaction().state();
        EXPECT_THROW(c.step(run.transaction()), veldorin::TransactionMisuse);
        EXPECT_EQ(run.transaction().state(), state);
        EXPECT_EQ(fixture::snapshot(run.dir()), files);
    }
}

// A disk too full for the journal is too full for the run: it ends before it
// changes anything, rather than going on unprotected into a write-back that
// would fail half done.
TEST(RunTransaction, NoRoomForTheJournalEndsTheRunBeforeAnyChange)
{
    for (int error : {ENOSPC, EDQUOT, EFBIG, EIO}) {
        SCOPED_TRACE(error);
        OpenRun run;
        run.files().fail_create = error;
        try {
            run.transaction().protect(PLAN);
            ADD_FAILURE() << "the run went on";
        } catch (const veldorin::Error& failure) {
            EXPECT_EQ(failure.text(), "Error when writing to file <VELDORIN.JNL>!");
            EXPECT_EQ(failure.kind(), veldorin::ErrorKind::file);
            EXPECT_EQ(failure.details(), std::vector<std::string>{(run.dir() / "VELDORIN.JNL").string() + ": " +
                                                                  IoResult::failure(error).reason() +
                                                                  "; nothing was changed"});
        }
        run.transaction().abort();
        EXPECT_TRUE(run.unchanged());
        EXPECT_EQ(run.notices(), "");
    }
}

TEST(RunTransaction, AbortTakesBackTheMessageInHandAndCommitsTheCompletedOnes)
{
    OpenRun run;
    RunTransaction& t = run.transaction();
    t.protect(PLAN);
    run.forward(0);
    run.forward(2, false);
    t.abort();
    EXPECT_EQ(t.state(), State::committed);
    EXPECT_FALSE(run.journal_exists());
    fixture::Base base = fixture::read_base(run.dir());
    ASSERT_EQ(base.index.size(), 4u);  // the first netmail, not the second
    EXPECT_EQ(base.index[0].msg_number, -1);
    EXPECT_EQ(base.index[2].msg_number, 3);
    EXPECT_EQ(base.headers.size(), 4u);
    EXPECT_EQ(base.active_total, 3);  // one deleted, one netmail
    fixture::expect_base_consistent(run.dir());
    // Once over, abort has nothing left to do.
    t.abort();
    EXPECT_EQ(t.state(), State::committed);
}

TEST(RunTransaction, AbortBeforeAnyChangeLeavesEveryByte)
{
    for (bool protect : {false, true}) {
        SCOPED_TRACE(protect ? "open" : "idle");
        OpenRun run;
        if (protect)
            run.transaction().protect(PLAN);
        run.transaction().abort();
        EXPECT_FALSE(run.journal_exists());
        EXPECT_TRUE(run.unchanged());
        EXPECT_EQ(run.notices(), "");
    }
}

TEST(RunTransaction, AnUndoThatFailsHasTheJournalTakeTheWholeRunBack)
{
    OpenRun run;
    RunTransaction& t = run.transaction();
    t.protect(PLAN);
    run.forward(0);
    // A text too long to be gathered whole: some of it is on disk, and the
    // undo has to cut MSGTXT.BBS.
    run.forward(2, false, std::string(1200 * 1024, 'x') + "\r");
    run.files().fail_truncations = 1;  // the undo's first cut; the rollback's own go through
    t.abort();
    EXPECT_EQ(t.state(), State::rolled_back);
    EXPECT_TRUE(run.unchanged());
    EXPECT_NE(run.notices().find("veldorin: could not put the message base back in step: "), std::string::npos);
    EXPECT_NE(run.notices().find("veldorin: the whole run was rolled back from VELDORIN.JNL: the message base "
                                 "and the export files are as they were before it\n"),
              std::string::npos)
        << run.notices();
}

TEST(RunTransaction, ACommitThatCannotMakeTheRunDurableTakesItBack)
{
    struct Case {
        int failing_syncs;
        State state;
        bool journal_stays;
        const char* last_notice;
    };
    const Case cases[] = {
        {1, State::rolled_back, false, "veldorin: the whole run was rolled back: nothing of it is kept\n"},
        // The rollback cannot make its files durable either: the journal
        // stays for the next run, which says so.
        {1000, State::failed, true, "veldorin: VELDORIN.JNL stays; the next run rolls this one back\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.failing_syncs) + " syncs fail");
        OpenRun run;
        RunTransaction& t = run.transaction();
        t.protect(PLAN);
        run.forward(0);
        t.write_back();
        run.files().fail_syncs = c.failing_syncs;
        try {
            t.commit();
            ADD_FAILURE() << "the commit went through";
        } catch (const veldorin::Error& failure) {
            EXPECT_EQ(failure.text(), "Error when writing to file <MSGINFO.BBS>!");
            EXPECT_EQ(failure.kind(), veldorin::ErrorKind::file);
        }
        EXPECT_EQ(t.state(), c.state);
        EXPECT_EQ(run.journal_exists(), c.journal_stays);
        const std::string notices = run.notices();
        EXPECT_NE(notices.find("veldorin: could not make the run durable: "), std::string::npos) << notices;
        ASSERT_GE(notices.size(), std::string(c.last_notice).size());
        EXPECT_EQ(notices.substr(notices.size() - std::string(c.last_notice).size()), c.last_notice) << notices;
        // Nothing of the run is kept: rolled back now, or by the next run.
        run.files().fail_syncs = 0;
        t.abort();
        EXPECT_EQ(t.state(), c.state);
        if (c.journal_stays) {
            veldorin::PosixFileSystem posix;
            veldorin::DosNames names(posix);
            veldorin::Transaction next_changes(posix, "");
            veldorin::MessageBase next_base(next_changes, names);
            veldorin::Console quiet(nullptr);
            RunTransaction next(next_changes, next_base, quiet);
            next.recover_interrupted_run();
        }
        EXPECT_TRUE(run.unchanged());
    }
}

TEST(RunTransaction, TheJournalIsWrittenWhenThePlanNeedsOneAndCanHaveOne)
{
    struct Case {
        const char* name;
        veldorin::ProtectionPlan plan;
        int fail_create;
        bool journaled;
        const char* notice;
    };
    const Case cases[] = {
        {"nothing to rewrite", {{}, {}, {"OUT.TXT"}, false}, 0, false, ""},
        {"records to rewrite", PLAN, 0, true, ""},
        {"a header the plan could not read", {{}, {}, {}, true}, 0, true, ""},
        {"a directory that cannot take a journal", PLAN, EACCES, false,
         "VELDORIN.JNL: Permission denied; this run goes on without crash protection\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenRun run;
        fixture::write_file(run.dir() / "OUT.TXT", std::string());
        run.files().fail_create = c.fail_create;
        run.transaction().protect(c.plan);
        EXPECT_EQ(run.transaction().state(), State::open);
        EXPECT_EQ(run.transaction().journaled(), c.journaled);
        EXPECT_EQ(run.journal_exists(), c.journaled);
        EXPECT_EQ(run.notices(), *c.notice ? "veldorin: " + (run.dir() / c.notice).string() : "");
        // The run goes on either way.
        run.forward(0);
        run.transaction().write_back();
        run.transaction().commit();
        EXPECT_EQ(run.transaction().state(), State::committed);
        EXPECT_FALSE(run.journal_exists());
    }
}

}  // namespace
