// Where the file system cannot lock, or grants one lock twice, the lock file
// VELDORIN.LCK keeps two runs from writing together: each of 30 pairs of
// runs started together gives what one run gives. A lock file left by a
// process that is gone is taken over, by one of two runs at once even where
// removing a file is slow, and whatever call a run was killed at while it
// took the lock; one of a live process is waited for, and so is one that
// names no holder (a directory, a FIFO, an unreadable, empty or garbled
// file), which the sysop is told how to remove. No run goes on without a
// lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "base_check.h"
#include "board_builder.h"
#include "faulty_file_system.h"
#include "forwarding_file_system.h"
#include "in_process.h"
#include "permissions.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/posix_file_system.h"
#include "platform/process.h"
#include "preview/preview.h"
#include "run_binary.h"
#include "toolkit/base_access.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// A file system whose files cannot be locked (ENOLCK), or whose locks are
// all granted, conflicting or not: the system's, or the one handed in.
class Unlockable final : public fixture::ForwardingFileSystem {
public:
    explicit Unlockable(bool grants_all) : ForwardingFileSystem(posix_), grants_all_(grants_all) {}
    Unlockable(veldorin::FileSystem& real, bool grants_all) : ForwardingFileSystem(real), grants_all_(grants_all) {}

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

bool is_lock_name(const std::string& path)
{
    return fs::path(path).filename().string().rfind("VELDORIN.LCK", 0) == 0;
}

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

// A few messages to forward, and no FILE item, so that a run makes no file
// before it has the lock.
void write_small_board(const fs::path& dir)
{
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(5, "General").area(6, "Privmail");
    for (int i = 0; i < 4; ++i) {
        fixture::Message m;
        m.board = 5;
        m.text = "Message " + std::to_string(i) + "\r";
        board.message(m);
    }
    board.write(dir);
    fixture::write_file(dir / "S.SCR",
                        std::string("DISPLAYLOG NO\nNAME John Doe, NODE 2:310/7 BOARD #6\nFROMBOARD #5, NODE BOARD\n"));
}

// The number of a process of this machine that has ended.
pid_t gone_process()
{
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    level_of(gone);
    return gone;
}

// What one run makes of the small board.
Files one_small_run()
{
    fixture::TempDir reference;
    write_small_board(reference.path());
    Unlockable files(false);
    EXPECT_EQ(fixture::run_in_process(reference.path(), files).level, 1);
    fixture::expect_base_consistent(reference.path());
    return fixture::snapshot(reference.path());
}

// A VELDORIN.LCK that names no holder, as each kind is made, and what the
// sysop is told is wrong with it.
struct BadLock {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string wrong;
    bool directory = false;
    // The superuser reads any file: the runs must be bound by permission bits.
    bool unreadable = false;
};

const std::vector<BadLock>& bad_locks()
{
    static const std::vector<BadLock> kinds = {
        {"a directory", [](const fs::path& at) { fs::create_directory(at); }, "a directory", true},
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }, "not a regular file"},
        {"an unreadable file",
         [](const fs::path& at) {
             // It names a process that is gone: read, it would be taken over.
             fixture::write_file(at, std::to_string(gone_process()) + " " + veldorin::host_name() + "\n");
             fs::permissions(at, fs::perms::none);
         },
         "cannot be read: Permission denied", false, true},
        {"an empty file", [](const fs::path& at) { fixture::write_file(at, std::string()); }, "empty"},
        {"garbage", [](const fs::path& at) { fixture::write_file(at, std::string("\x01\x02 no lock here\r\n")); },
         "no process number and machine name in it"},
        {"a symbolic link",
         [](const fs::path& at) {
             fixture::write_file(at.parent_path() / "STALE.TXT",
                                 std::to_string(gone_process()) + " " + veldorin::host_name() + "\n");
             fs::create_symlink("STALE.TXT", at);
         },
         "a symbolic link"},
    };
    return kinds;
}

// Runs `body` bound by permission bits where the kind needs it; false when
// that cannot be had.
bool bound_as_needed(const BadLock& bad, const std::function<void()>& body)
{
    if (!bad.unreadable) {
        body();
        return true;
    }
    return fixture::with_permissions_binding(body);
}

// A run in a child process of its own, bound by permission bits if asked.
pid_t start_bound_run(const fs::path& dir, bool bound, const fixture::InProcessOptions& options)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (bound && !fixture::bind_by_permissions_for_exec())
            _exit(fixture::CANNOT_BIND_STATUS);
        Unlockable files(false);
        _exit(fixture::run_in_process(dir, files, options).level);
    }
    return pid;
}

// What a base tool is told when it takes the base's lock to change it (or
// to read it) and the wait runs out, its notes on standard error first.
std::string tool_told(veldorin::FileSystem& files, const fs::path& dir, veldorin::LockKind kind,
                      std::chrono::milliseconds wait)
{
    testing::internal::CaptureStderr();
    std::string told = "held";
    try {
        (void)veldorin::lock_base(files, dir.string(), kind, "tool", wait);
    } catch (const veldorin::Error& error) {
        told = error.what();
    }
    return testing::internal::GetCapturedStderr() + told;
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

TEST(LockFile, ALockFileThatNamesNoHolderIsWaitedForAndTheSysopToldHowToRemoveIt)
{
    const auto wait = std::chrono::milliseconds(150);
    for (const BadLock& bad : bad_locks()) {
        SCOPED_TRACE(bad.what);
        fixture::TempDir dir;
        write_small_board(dir.path());
        bad.make(dir / "VELDORIN.LCK");
        const Files before = fixture::snapshot(dir.path());
        fixture::InProcessRun run;
        std::string writer, reader;
        const bool bound = bound_as_needed(bad, [&] {
            Unlockable files(false);
            run = fixture::run_in_process(dir.path(), files, {.lock_wait = wait});
            writer = tool_told(files, dir.path(), veldorin::LockKind::write, wait);
            reader = tool_told(files, dir.path(), veldorin::LockKind::read, wait);
        });
        if (!bound)
            GTEST_SKIP() << "the superuser's power over file permissions cannot be given up here";

        const std::string info = (dir / "MSGINFO.BBS").string();
        const std::string lock = (dir / "VELDORIN.LCK").string();
        const std::string advice = lock + ": " + bad.wrong +
                                   ", so it does not say who holds it; if no program is using the message base, "
                                   "remove it (" +
                                   (bad.directory ? "rm -r " : "rm ") + lock + ")";
        EXPECT_EQ(run.level, 3);
        EXPECT_EQ(fixture::mask_stamps(run.console),
                  fixture::banner() + fixture::failure_lines("Message base is locked by another program!", 3));
        EXPECT_EQ(run.notices,
                  "veldorin: " + info +
                      ": cannot be locked (No locks available); the run takes the lock file VELDORIN.LCK beside it "
                      "instead\n" +
                      "veldorin: " + info +
                      ": the message base is locked by another program; waiting up to 150 milliseconds\n" +
                      "veldorin: " + info + ": another program held the lock file VELDORIN.LCK (" + bad.wrong +
                      ") for 150 milliseconds\n" + "veldorin: " + advice + "\n");
        const std::string tool_notes =
            "tool: MSGINFO.BBS: cannot be locked (No locks available); the lock file VELDORIN.LCK serves instead\n"
            "tool: MSGINFO.BBS: the message base is locked by another program; waiting up to 150 milliseconds\n";
        EXPECT_EQ(writer, tool_notes + "MSGINFO.BBS: the message base is locked by another program; " + advice);
        EXPECT_EQ(reader, writer);
        // Left as it was, for the sysop.
        EXPECT_EQ(fixture::snapshot(dir.path()), before);
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "VELDORIN.LCK")));
    }
}

// Every try to make the lock file finds the disk full.
class NoRoomForALockFile final : public fixture::ForwardingFileSystem {
public:
    explicit NoRoomForALockFile(veldorin::FileSystem& real) : ForwardingFileSystem(real) {}
    veldorin::IoResult create(const std::string& path, std::unique_ptr<veldorin::File>& file,
                              veldorin::Sharing sharing) override
    {
        if (is_lock_name(path))
            return veldorin::IoResult::failure(ENOSPC);
        return ForwardingFileSystem::create(path, file, sharing);
    }
};

TEST(LockFile, ALockFileThatCannotBeMadeIsWaitedOutAsAHeldLock)
{
    fixture::TempDir dir;
    write_small_board(dir.path());
    const Files before = fixture::snapshot(dir.path());
    const auto wait = std::chrono::milliseconds(150);
    Unlockable unlockable(false);
    NoRoomForALockFile files(unlockable);
    const fixture::InProcessRun run = fixture::run_in_process(dir.path(), files, {.lock_wait = wait});
    const std::string info = (dir / "MSGINFO.BBS").string();
    EXPECT_EQ(run.level, 3);
    EXPECT_EQ(fixture::mask_stamps(run.console),
              fixture::banner() + fixture::failure_lines("Message base is locked by another program!", 3));
    EXPECT_EQ(run.notices, "veldorin: " + info +
                               ": cannot be locked (No locks available), nor can the lock file VELDORIN.LCK be made "
                               "beside it (No space left on device); the run waits up to 150 milliseconds for "
                               "either\n" +
                               "veldorin: " + info +
                               ": neither the message base nor the lock file VELDORIN.LCK could be locked in 150 "
                               "milliseconds (No space left on device)\n");
    EXPECT_EQ(tool_told(files, dir.path(), veldorin::LockKind::write, wait),
              "tool: MSGINFO.BBS: cannot be locked (No locks available), nor can the lock file VELDORIN.LCK be made "
              "(No space left on device); waiting up to 150 milliseconds for either\n"
              "MSGINFO.BBS: neither the message base nor the lock file VELDORIN.LCK could be locked (No space left "
              "on device)");
    EXPECT_EQ(fixture::snapshot(dir.path()), before);
}

// Thirty pairs of runs started together while a VELDORIN.LCK that names no
// holder stands, which the sysop removes a moment later: while it stands
// neither run writes; then one gives what one run gives, the other finds
// nothing left.
class BadLockFile : public testing::TestWithParam<std::size_t> {};

TEST_P(BadLockFile, TwoRunsWaitForItAndOneGoesOnOnceItIsRemoved)
{
    const BadLock& bad = bad_locks()[GetParam()];
    if (bad.unreadable && !fixture::with_permissions_binding([] {}))
        GTEST_SKIP() << "the superuser's power over file permissions cannot be given up here";
    const Files one_run = one_small_run();
    for (int trial = 0; trial < 30; ++trial) {
        SCOPED_TRACE(std::string(bad.what) + ", trial " + std::to_string(trial));
        fixture::TempDir dir;
        write_small_board(dir.path());
        bad.make(dir / "VELDORIN.LCK");
        const Files before = fixture::snapshot(dir.path());
        const fixture::InProcessOptions options{.lock_wait = std::chrono::seconds(5)};
        const pid_t first = start_bound_run(dir.path(), bad.unreadable, options);
        const pid_t second = start_bound_run(dir.path(), bad.unreadable, options);
        // Removed at once, or once the runs may have met it.
        std::this_thread::sleep_for(std::chrono::milliseconds(15 * (trial % 4)));
        EXPECT_TRUE(fixture::snapshot(dir.path()) == before) << "a run went on while the lock file stood";
        fs::remove_all(dir / "VELDORIN.LCK");
        EXPECT_EQ(level_of(first) + level_of(second), 1);
        EXPECT_TRUE(fixture::snapshot(dir.path()) == one_run) << "not what one run gives";
        if (HasFailure())
            return;
    }
}

std::string kind_name(const testing::TestParamInfo<std::size_t>& info)
{
    static const char* const names[] = {"Directory", "Fifo", "Unreadable", "Empty", "Garbage"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(LockFile, BadLockFile, testing::Range<std::size_t>(0, 5), kind_name);

// The calls of a run, as the dying file system below counts them: the first
// that makes a file of the lock file's names, and the first write of a base
// file.
class CallMarks final : public fixture::ForwardingFileSystem {
public:
    explicit CallMarks(fixture::FaultyFileSystem& counted) : ForwardingFileSystem(counted), plan_(counted.plan()) {}
    veldorin::IoResult create(const std::string& path, std::unique_ptr<veldorin::File>& file,
                              veldorin::Sharing sharing) override
    {
        if (first_lock_file_call == 0 && is_lock_name(path))
            first_lock_file_call = plan_.operations + 1;
        return ForwardingFileSystem::create(path, file, sharing);
    }

    long first_lock_file_call = 0;
    long first_base_write = 0;

private:
    class BaseFile final : public fixture::ForwardingFile {
    public:
        BaseFile(std::unique_ptr<veldorin::File> real, CallMarks& marks) : ForwardingFile(std::move(real)), marks_(marks) {}
        veldorin::IoResult write(const void* buffer, std::size_t count) override
        {
            mark();
            return real_->write(buffer, count);
        }
        veldorin::IoResult write_at(std::uint64_t offset, const void* buffer, std::size_t count) override
        {
            mark();
            return real_->write_at(offset, buffer, count);
        }

    private:
        void mark()
        {
            if (marks_.first_base_write == 0)
                marks_.first_base_write = marks_.plan_.operations + 1;
        }
        CallMarks& marks_;
    };
    std::unique_ptr<veldorin::File> wrap(std::unique_ptr<veldorin::File> file) override
    {
        const std::string name = fs::path(file->path()).filename().string();
        if (name.rfind("MSG", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".BBS")
            return std::make_unique<BaseFile>(std::move(file), *this);
        return file;
    }

    fixture::FaultPlan& plan_;
};

TEST(LockFile, ARunKilledAtAnyCallWhileItTakesTheLockFileLeavesItToTheNextRun)
{
    const Files one_run = one_small_run();
    long from = 0, to = 0;
    {
        fixture::TempDir reference;
        write_small_board(reference.path());
        veldorin::PosixFileSystem real;
        fixture::FaultPlan counting;
        fixture::FaultyFileSystem counted(real, counting);
        CallMarks marks(counted);
        Unlockable files(marks, false);
        ASSERT_EQ(fixture::run_in_process(reference.path(), files).level, 1);
        from = marks.first_lock_file_call;
        to = marks.first_base_write;
    }
    ASSERT_GT(from, 0);
    ASSERT_GT(to, from);

    int killed = 0;
    for (bool after : {false, true}) {
        for (long k = from; k <= to; ++k) {
            SCOPED_TRACE(std::string(after ? "killed after" : "killed before") + " call " + std::to_string(k));
            fixture::TempDir dir;
            write_small_board(dir.path());
            fixture::FaultPlan plan;
            plan.fail_at = k;
            plan.die = true;
            plan.die_after = after;
            const int status = fixture::die_in_child(plan, [&](veldorin::FileSystem& dying) {
                Unlockable files(dying, false);
                return fixture::run_in_process(dir.path(), files).level;
            });
            ASSERT_EQ(status, fixture::KILLED_STATUS);
            ++killed;

            Unlockable files(false);
            const fixture::InProcessRun next =
                fixture::run_in_process(dir.path(), files, {.lock_wait = std::chrono::milliseconds(300)});
            EXPECT_EQ(next.level, 1) << next.console << next.notices;
            EXPECT_TRUE(fixture::snapshot(dir.path()) == one_run) << "not what one run gives";
            if (HasFailure())
                return;
        }
    }
    RecordProperty("kills", killed);
}

// Every removal of a file waits a while first.
class SlowRemovals final : public fixture::ForwardingFileSystem {
public:
    explicit SlowRemovals(veldorin::FileSystem& real) : ForwardingFileSystem(real) {}
    veldorin::IoResult remove(const std::string& path) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ForwardingFileSystem::remove(path);
    }
};

TEST(LockFile, TwoRunsThatFindALockFileStaleAtOnceWithSlowRemovalsNeverBothHoldIt)
{
    const Files one_run = one_small_run();
    const std::string stale = std::to_string(gone_process()) + " " + veldorin::host_name() + "\n";
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        fixture::TempDir dir;
        write_small_board(dir.path());
        fixture::write_file(dir / "VELDORIN.LCK", stale);
        pid_t runs[2];
        for (pid_t& run : runs) {
            run = fork();
            if (run == 0) {
                Unlockable unlockable(false);
                SlowRemovals files(unlockable);
                _exit(fixture::run_in_process(dir.path(), files, {.lock_wait = std::chrono::seconds(5)}).level);
            }
        }
        EXPECT_EQ(level_of(runs[0]) + level_of(runs[1]), 1);
        EXPECT_TRUE(fixture::snapshot(dir.path()) == one_run) << "not what one run gives";
        if (HasFailure())
            return;
    }
}

// The preview makes its lock file in memory only, and tells what the run
// would do to those it finds: none left, or a stale one and a helper file
// a killed run left, both removed.
TEST(LockFile, ThePreviewTellsTheLockFilesARunWouldRemove)
{
    for (bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "a stale lock file and a helper file left" : "no lock file");
        fixture::TempDir dir;
        write_small_board(dir.path());
        const std::string left = "VELDORIN.LCK." + std::to_string(gone_process()) + ".1." + veldorin::host_name();
        if (stale) {
            fixture::write_file(dir / "VELDORIN.LCK", std::to_string(gone_process()) + " " + veldorin::host_name() + "\n");
            fixture::write_file(dir / left, std::string("1 x\n"));
        }
        const Files before = fixture::snapshot(dir.path());
        const fs::path here = fs::current_path();
        fs::current_path(dir.path());
        Unlockable disk(false);
        veldorin::Console out(nullptr);
        veldorin::preview::Options options;
        options.run_arguments = {"S.SCR"};
        veldorin::preview::PreviewSetup setup{disk, out};
        const int level = veldorin::preview::run_preview(options, setup);
        fs::current_path(here);
        EXPECT_EQ(level, 1);
        std::string told;
        const std::string output = out.captured();
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("VELDORIN.LCK", 0) == 0)
                told += line + "\n";
        EXPECT_EQ(told, stale ? left + ": removed\nVELDORIN.LCK: removed\n" : "") << output;
        EXPECT_EQ(fixture::snapshot(dir.path()), before);
    }
}

}  // namespace
