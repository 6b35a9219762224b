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
// file beside the base takes the record lock's place: VELDORIN.LCK, made
// exclusively and naming the process and machine that hold it, and known to
// be stale when that process no longer runs on this machine. It keeps our
// programs from writing together, not the board software, which knows
// nothing of it.
//
// Invariants:
// - A lock is taken only as far as every earlier one is held; what was
//   taken stays held until the lock's MSGINFO.BBS is closed (the file locks)
//   or the BaseLock ends (the lock file).
// - A lock file is removed only by the BaseLock that made it, and only
//   while it still names that BaseLock.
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
    // What a sysop is told of it: the wait, once, when the first try finds
    // another program's lock; a lock that cannot be had, with its reason,
    // and whether the lock file serves in its place.
    struct Notes {
        std::function<void()> waiting;
        std::function<void(const std::string& reason, bool lock_file)> no_record_lock;
    };

    // The locks of the base in `directory` ("" is the current one).
    BaseLock(FileSystem& files, std::string directory);
    ~BaseLock();
    BaseLock(const BaseLock&) = delete;
    BaseLock& operator=(const BaseLock&) = delete;

    // Takes the locks on `info`, MSGINFO.BBS open for update (to write) or
    // reading (to read), waiting up to `wait` while another program holds
    // one and giving up when `stop` asks. Unsupported: neither the record
    // lock nor a lock file could be had, and the caller goes on without.
    LockOutcome take(File& info, LockKind kind, std::chrono::milliseconds wait, const StopRequest* stop,
                     const Notes& notes);

    // Which lock another program held, for the text of a wait that ran out:
    // "the lock of byte 406", "the whole-file lock", "the lock file
    // VELDORIN.LCK of process 123 on bbs".
    const std::string& held_by() const { return held_by_; }

    // Removes the lock file this BaseLock made, if it made one. The file
    // locks go with the close of MSGINFO.BBS.
    void release() noexcept;

private:
    enum class Try : std::uint8_t { held, busy, unsupported };
    Try try_whole(File& info, LockKind kind);
    Try try_record(File& info, LockKind kind);
    Try try_lock_file(LockKind kind);
    bool record_locks_kept_apart(File& info, LockKind kind);

    FileSystem& files_;
    std::string directory_;
    std::string lock_file_;
    std::string token_;  // what our lock file holds
    bool made_lock_file_ = false;
    std::string held_by_;
    std::string failure_;  // why the record lock cannot be had
};

}  // namespace veldorin
