// The locks of a message base, as every program that shares it takes them.
// Programs under DOS lock byte 406 of MSGINFO.BBS (one past its record);
// native programs built on the public message base units lock all of
// MSGINFO.BBS with flock(). A program of ours takes both, whole file first,
// each exclusive to change the base and shared to read it, and holds them
// until it closes the base, so that it never writes together with either
// kind of program nor reads one's work half done.
//
// Where the file system cannot lock (ENOLCK), or takes locks without
// keeping them apart (a second lock of the same byte is granted), a lock
// file beside the base takes the record lock's place: VELDORIN.LCK, naming
// the process and machine that hold it ("PID HOST\n"). It keeps our
// programs from writing together, not the board software, which knows
// nothing of it.
//
// - It is made whole: its line is written to a file of a name of its own
//   beside it and synced, and that file is renamed VELDORIN.LCK without
//   replacing anything. Whoever finds VELDORIN.LCK finds its whole line,
//   whenever the run that made it was killed.
// - One left by a process of this machine that no longer runs is stale and
//   taken over: renamed away to a name of the taker's own, looked at again
//   there, and removed. Of two runs that find it stale at once, one renames
//   it away; the other finds it gone, or finds the winner's lock and waits.
// - One that is not a regular file, cannot be read or does not hold such a
//   line is another program's lock, which cannot be judged: it is waited
//   for as one that is held, and never taken over. The timed-out wait says
//   what is wrong with it.
// - The helper names are VELDORIN.LCK.PID.N.HOST. Only a process killed
//   between two calls leaves one behind; the next holder on its machine
//   removes those of processes that no longer run.
//
// Invariants:
// - A lock is taken only as far as every earlier one is held; what was
//   taken stays held until the lock's MSGINFO.BBS is closed (the file locks)
//   or the BaseLock ends (the lock file).
// - No program goes on without a lock: take() ends held, timed out or
//   stopped, and where neither the record lock nor the lock file can be had
//   it waits as for a held lock.
// - VELDORIN.LCK comes about only by a rename that replaces nothing, of a
//   file whose line is written and synced.
// - Another's lock file is renamed away only while it is, by its identity,
//   the file that was read and found stale, and is removed only once it was
//   found that file again under the new name; anything else renamed away by
//   a race is put back at once.
// - A lock file is removed by the BaseLock that made it only while it is
//   still that file with its line.
//
// What it cannot rule out: a run stalled, between finding a lock file stale
// and renaming it away, for as long as another takes it over and makes its
// own, renames that one away and puts it back; a third run that makes its
// own in that instant then holds the lock beside the second.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/stop_signals.h"
#include "records/board_files.h"

namespace veldorin {


class BaseLock {
public:
    // What a sysop is told of it: the wait, once, when a try finds another
    // program's lock; a record lock that cannot be had, with its reason,
    // and why the lock file cannot be made in its place ("" when it can).
    struct Notes {
        std::function<void()> waiting;
        std::function<void(const std::string& reason, const std::string& lock_file_failure)> no_record_lock;
    };

    // The locks of the base in `directory` ("" is the current one).
    BaseLock(FileSystem& files, std::string directory);
    ~BaseLock();
    BaseLock(const BaseLock&) = delete;
    BaseLock& operator=(const BaseLock&) = delete;

    // Takes the locks on `info`, MSGINFO.BBS open for update (to write) or
    // reading (to read), waiting up to `wait` while another program holds
    // one, or the lock file that serves for the record lock cannot be made,
    // and giving up when `stop` asks.
    LockOutcome take(File& info, LockKind kind, std::chrono::milliseconds wait, const StopRequest* stop,
                     const Notes& notes);

    // Which lock another program held, for the text of a wait that ran out:
    // "the lock of byte 406", "the whole-file lock", "the lock file
    // VELDORIN.LCK of process 123 on bbs", "the lock file VELDORIN.LCK (a
    // directory)"; "" when the wait ran out because the lock file could not
    // be made.
    const std::string& held_by() const { return held_by_; }
    // What is wrong with a VELDORIN.LCK that is another program's lock ("a
    // directory", "empty"); "" when there was none.
    const std::string& foreign_lock_file() const { return foreign_; }
    bool foreign_lock_file_is_directory() const { return foreign_directory_; }
    // Why the lock file could not be made, at the last try.
    const std::string& lock_file_failure() const { return lock_file_failure_; }
    // The lock file's path.
    const std::string& lock_file() const { return lock_file_; }

    // Removes the lock file this BaseLock made, if it made one. The file
    // locks go with the close of MSGINFO.BBS.
    void release() noexcept;

private:
    enum class Try : std::uint8_t { held, busy, unsupported };
    enum class Placed : std::uint8_t { placed, taken, failed };
    struct Standing;
    Try try_whole(File& info, LockKind kind);
    Try try_record(File& info, LockKind kind);
    Try try_lock_file(LockKind kind);
    bool record_locks_kept_apart(File& info, LockKind kind);
    Standing look(const std::string& path);
    Placed place();
    void take_over(const Standing& stale);
    void sweep();
    std::string helper_path() const;

    FileSystem& files_;
    std::string directory_;
    std::string lock_file_;
    std::string machine_;  // this machine's name as a lock file holds it
    std::string token_;    // what our lock file holds
    FileIdentity made_;    // our lock file, once made
    bool made_lock_file_ = false;
    std::string held_by_;
    std::string foreign_;
    bool foreign_directory_ = false;
    std::string lock_file_failure_;
    std::string failure_;  // why the record lock cannot be had
};

}  // namespace veldorin
