// The board directory and the lock that a base tool checks and takes before
// it reads the base.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "locks/base_lock.h"
#include "platform/file_system.h"
#include "platform/stop_signals.h"

namespace veldorin {

// What a tool holds on a base while it works: MSGINFO.BBS, through which its
// file locks are held, and the lock file where one serves instead.
struct BaseHold {
    explicit BaseHold(FileSystem& files, const std::string& directory) : lock(files, directory) {}
    std::unique_ptr<File> info;
    BaseLock lock;
    // The stop signal that ended the wait for the lock; then none is held.
    int stopped_by = 0;
};

// Throws an Error of kind file ("DIRECTORY: no such directory") unless
// `directory` is one; "" is the current directory, which always is.
void require_directory(FileSystem& files, const std::string& directory);

// Takes the locks of the base in `directory` as every program that shares
// it does (locks/base_lock.h): shared to read the base whole, exclusive to
// change it (MSGINFO.BBS is then opened for update). While another program
// holds a conflicting lock it waits up to `wait` (the tools pass
// BASE_LOCK_WAIT), saying so once on standard error as `program`. The locks
// are held while the returned hold lives; null when there is no MSGINFO.BBS
// to open (reading the base then reports it). A stop that `stop` asks for
// while it waits ends the wait: the hold says so and holds no lock. Throws
// an Error of kind file when the wait ran out, for another program's lock or
// for a lock file that could not be made, saying what is wrong with a lock
// file that names no holder and how to remove it; nothing is written either
// way.
std::unique_ptr<BaseHold> lock_base(FileSystem& files, const std::string& directory, LockKind kind,
                                    const std::string& program, std::chrono::milliseconds wait,
                                    const StopRequest* stop = nullptr);

}  // namespace veldorin
