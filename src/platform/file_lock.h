// Waiting for a byte-range lock that another program may hold: tried at
// once, then again every 50 ms until it is had, the wait is over or a stop
// signal asks to give up. The lock is one of the open file description.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/file_system.h"
#include "platform/stop_signals.h"

namespace veldorin {

enum class LockOutcome {
    held,         // the lock is had
    timed_out,    // another program held it for the whole wait
    stopped,      // a stop signal came while waiting
    unsupported,  // the file system cannot lock at all
};

// A wait as the notes on standard error give it: "60 seconds".
std::string wait_in_words(std::chrono::milliseconds wait);

// `on_wait` is called once, when the first try finds the lock held by
// another; `failure` receives the result when the file system cannot lock.
LockOutcome wait_for_lock(File& file, LockKind kind, std::uint64_t offset, std::chrono::milliseconds wait,
                          const StopRequest* stop, const std::function<void()>& on_wait, IoResult* failure = nullptr);

}  // namespace veldorin
