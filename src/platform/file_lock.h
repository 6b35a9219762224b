// How a wait for a lock that another program may hold ends, and how the
// wait is said; the waiting itself is the base lock's (locks/base_lock.h).
#pragma once

#include <chrono>
#include <string>

namespace veldorin {

enum class LockOutcome {
    held,         // the lock is had
    timed_out,    // another program held it for the whole wait
    stopped,      // a stop signal came while waiting
};

// A wait as the notes on standard error give it: "60 seconds".
std::string wait_in_words(std::chrono::milliseconds wait);

}  // namespace veldorin
