// Waiting for a byte-range lock.
#include "platform/file_lock.h"

#include <cerrno>
#include <thread>

namespace veldorin {

std::string wait_in_words(std::chrono::milliseconds wait)
{
    long long count = wait.count();
    if (count % 1000 != 0)
        return std::to_string(count) + " milliseconds";
    count /= 1000;
    return std::to_string(count) + (count == 1 ? " second" : " seconds");
}

LockOutcome wait_for_lock(File& file, LockKind kind, std::uint64_t offset, std::chrono::milliseconds wait,
                          const StopRequest* stop, const std::function<void()>& on_wait, IoResult* failure)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + wait;
    bool told = false;
    for (;;) {
        IoResult locked = file.try_lock(kind, offset, 1);
        if (locked.ok())
            return LockOutcome::held;
        if (locked.error() != EAGAIN && locked.error() != EACCES) {
            if (failure != nullptr)
                *failure = locked;
            return LockOutcome::unsupported;
        }
        if (!told) {
            on_wait();
            told = true;
        }
        if (stop != nullptr && stop->pending() != 0)
            return LockOutcome::stopped;
        if (clock::now() >= deadline)
            return LockOutcome::timed_out;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace veldorin
