// What a program tells the sysop while it takes the base's locks: the wait,
// a lock that cannot be had, and a wait that ran out. The forwarder names
// MSGINFO.BBS and the lock file by their full paths and speaks of itself as
// "the run"; the base tools name the DOS file and speak of what serves
// instead. Both wordings live here, so that a lock note is written in one
// place only.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "locks/base_lock.h"

namespace veldorin {

enum class LockWording : std::uint8_t { run, tool };

// The notes of BaseLock::take(); each line goes to `say`, without the
// program's prefix and line end. `info` is MSGINFO.BBS as the wording names
// it.
BaseLock::Notes lock_notes(const std::function<void(const std::string&)>& say, const std::string& info,
                           std::chrono::milliseconds wait, LockWording wording);

// What a program says when the wait ran out: the forwarder which lock was
// held and how long, beside its console text; a tool that the base is
// locked. Where the lock file could not be made, that neither lock could be
// had.
std::string lock_timed_out(const BaseLock& lock, const std::string& info, std::chrono::milliseconds wait,
                           LockWording wording);

// After a wait for a VELDORIN.LCK that is another program's lock: what is
// wrong with it and how to remove it; "" after any other wait.
std::string lock_file_advice(const BaseLock& lock, LockWording wording);

}  // namespace veldorin
