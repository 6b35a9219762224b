// Where the file system cannot lock, or grants one lock twice, the lock file
// VELDORIN.LCK keeps two runs from writing together: each of 30 pairs of
// runs started together gives what one run gives. A lock file left by a
// process that is gone is taken over; one of a live process is waited for.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "board_builder.h"
#include "forwarding_file_system.h"
#include "in_process.h"
#include "platform/posix_file_system.h"
#include "platform/process.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

// The system's file system, whose files cannot be locked (ENOLCK), or whose
// locks are all granted, conflicting or not.
class Unlockable final : public fixture::ForwardingFileSystem {
public:
    // The base class receives posix_ before that member is constructed, so its constructor may do
    // no more than keep the reference.
    explicit Unlockable(bool grants_all) : ForwardingFileSystem(posix_), grants_all_(grants_all) {}

private:
    // Only the two lock calls are answered here; whatever else is done with the file goes to the
    // real one, so reads and writes reach the disk.
    class File final : public fixture::ForwardingFile {
    public:
        File(std::unique_ptr<veldorin::File> real, bool grants_all) : ForwardingFile(std::move(real)), grants_(grants_all) {}
        veldorin::IoResult try_lock(veldorin::LockKind, std::uint64_t, std::uint64_t) override { return answer(); }
        veldorin::IoResult try_lock_whole(veldorin::LockKind) override { return answer(); }

    private:
        // The kind of lock and its range play no part in the answer: either each request succeeds,
        // even one that conflicts with a lock already granted, or each fails with ENOLCK.
        veldorin::IoResult answer() const { return grants_ ? veldorin::IoResult::done() : veldorin::IoResult::failure(ENOLCK); }
        bool grants_;
    };
    std::unique_ptr<veldorin::File> wrap(std::unique_ptr<veldorin::File> file) override
    {
        // The real file moves into the wrapper, which owns it from here on and takes over the file
        // system's setting.
        return std::make_unique<File>(std::move(file), grants_all_);
    }

    veldorin::PosixFileSystem posix_;
    bool grants_all_;
};

// The more messages a run has to handle, the longer two runs started together overlap. Message 7,
// for instance, has a text of 311 bytes: 9 for its title, 300 of filling and 2 carriage returns.
void write_busy_board(const fs::path& dir)
{
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(5, "General").area(6, "Privmail");
    for (int i = 0; i < 300; ++i) {
        fixture::Message m;
        m.board = 5;
        m.text = "Message " + std::to_string(i) + "\r" + std::string(300, 'x') + "\r";
        board.message(m);
    }
    board.write(dir);
    fixture::write_file(dir / "S.SCR", std::string("DISPLAYLOG NO\nNAME John Doe, NODE 2:310/7 BOARD #6 FILE JOHN.TXT\n"
                                                   "FROMBOARD #5, NODE BOARD FILE\n"));
}

// A run in a child process of its own; returns its pid.
pid_t start_run(const fs::path& dir, bool grants_all)
{
    // The child leaves through _exit, so it runs none of the destructors and exit handlers it
    // inherited from the test. The run's errorlevel becomes its exit status, which level_of reads
    // in the parent.
    pid_t pid = fork();
    if (pid == 0) {
        Unlockable files(grants_all);
        _exit(fixture::run_in_process(dir, files).level);
    }
    return pid;
}

int level_of(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1, a value no exit status can have.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One run with real locks supplies the expected files. Each pair then works in a fresh directory,
// 30 pairs for either way of failing to lock, 60 in all; files are compared across directories, so
// their contents must not depend on where a run took place.
TEST(LockFile, TwoRunsWhereNothingLocksNeverWriteTogether)
{
    fixture::TempDir reference;
    write_busy_board(reference.path());
    veldorin::PosixFileSystem posix;
    ASSERT_EQ(fixture::run_in_process(reference.path(), posix).level, 1);
    const auto one_run = fixture::snapshot(reference.path());
    for (bool grants_all : {false, true}) {
        for (int trial = 0; trial < 30; ++trial) {
            SCOPED_TRACE(std::string(grants_all ? "locks all granted" : "no locks") + ", trial " +
                         std::to_string(trial));
            fixture::TempDir dir;
            write_busy_board(dir.path());
            // Both children are started before either is waited for; waiting in between would put
            // the runs one after the other and test nothing.
            pid_t first = start_run(dir.path(), grants_all);
            pid_t second = start_run(dir.path(), grants_all);
            // The runs may finish in either order, so only the sum is fixed: 1 from the run that
            // forwards and 0 from the other. Two runs that both forwarded would give 2.
            const int levels = level_of(first) + level_of(second);
            // One forwards everything; the other finds nothing left.
            EXPECT_EQ(levels, 1);
            // The maps are compared inside EXPECT_TRUE so that a failure prints the short message
            // and not the contents of both bases.
            EXPECT_TRUE(fixture::snapshot(dir.path()) == one_run) << "not what one run gives";
            EXPECT_FALSE(fs::exists(dir / "VELDORIN.LCK"));
            // The first pair that fails ends the test, leaving its own trace as the last one.
            if (HasFailure())
                return;
        }
    }
}

TEST(LockFile, ARunSaysItTakesTheLockFileAndRemovesIt)
{
    for (bool grants_all : {false, true}) {
        SCOPED_TRACE(grants_all ? "locks all granted" : "no locks");
        fixture::TempDir dir;
        write_busy_board(dir.path());
        Unlockable files(grants_all);
        fixture::InProcessRun run = fixture::run_in_process(dir.path(), files);
        EXPECT_EQ(run.level, 1);
        // The reason depends on how the run learns that locks are of no use: by an error from the
        // lock call, or by being granted a lock that it already holds.
        const std::string reason = grants_all ? "the file system grants the same lock twice" : "No locks available";
        // The comparison is for equality, so this must be the only notice, and it comes once per
        // run.
        EXPECT_EQ(run.notices, "veldorin: " + (dir / "MSGINFO.BBS").string() + ": cannot be locked (" + reason +
                                   "); the run takes the lock file VELDORIN.LCK beside it instead\n");
        EXPECT_FALSE(fs::exists(dir / "VELDORIN.LCK"));
    }
}

TEST(LockFile, AStaleLockFileIsTakenOverAndALiveOneWaitedFor)
{
    // A process that has ended, on this machine.
    pid_t gone = fork();
    // The child ends at once and serves only to supply a process number that was in use and no
    // longer is.
    if (gone == 0)
        _exit(0);
    // The child must be waited for here: until then it remains as a zombie, and its number would
    // still count as that of an existing process.
    level_of(gone);
    const std::string host = veldorin::host_name();
    struct Case {
        const char* what;
        std::string holder;
        int level;
    };
    // A lock file holds the process number, a space, the host name and a line end. The third case
    // uses the number of the ended process again, but with another host, where this machine cannot
    // tell whether it lives; so the run waits and gives up with 3.
    const Case cases[] = {
        {"a process that is gone", std::to_string(gone) + " " + host + "\n", 1},
        {"this very process", std::to_string(getpid()) + " " + host + "\n", 3},
        {"a process of another machine", std::to_string(gone) + " elsewhere.example\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        write_busy_board(dir.path());
        fixture::write_file(dir / "VELDORIN.LCK", c.holder);
        Unlockable files(false);
        // The wait is cut to 150 milliseconds because two of the cases use it up in full.
        fixture::InProcessRun run = fixture::run_in_process(dir.path(), files, {.lock_wait = std::chrono::milliseconds(150)});
        EXPECT_EQ(run.level, c.level) << run.console << run.notices;
        if (c.level == 3) {
            EXPECT_NE(run.console.find("Message base is locked by another program!"), std::string::npos);
            const std::string pid = c.holder.substr(0, c.holder.find(' '));
            // The host is what lies between the space and the line end. For "4711
            // elsewhere.example\n" the space is at 4 and the size is 23, so 23 - 4 - 2 gives the
            // 17 characters of the name.
            const std::string on = c.holder.substr(c.holder.find(' ') + 1, c.holder.size() - c.holder.find(' ') - 2);
            EXPECT_NE(run.notices.find("another program held the lock file VELDORIN.LCK of process " + pid + " on " +
                                       on + " for 150 milliseconds"),
                      std::string::npos)
                << run.notices;
            // A run that gives up must leave the holder's file as it found it, for the holder
            // still relies on it.
            EXPECT_EQ(fixture::read_text_file(dir / "VELDORIN.LCK"), c.holder);
        } else {
            // After taking over the stale file the run holds the lock itself, and removes the file
            // when it ends.
            EXPECT_FALSE(fs::exists(dir / "VELDORIN.LCK"));
        }
    }
}

}  // namespace
