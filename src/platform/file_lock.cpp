// How a wait for a lock is said.
#include "platform/file_lock.h"

namespace veldorin {

std::string wait_in_words(std::chrono::milliseconds wait)
{
    long long count = wait.count();
    if (count % 1000 != 0)
        return std::to_string(count) + " milliseconds";
    count /= 1000;
    return std::to_string(count) + (count == 1 ? " second" : " seconds");
}

}  // namespace veldorin
