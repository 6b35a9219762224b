// The running process, its machine, and whether another process runs.
#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace veldorin {

std::uint32_t process_id() noexcept
{
    return static_cast<std::uint32_t>(::getpid());
}

std::string host_name()
{
    // The zeroed last byte, withheld from gethostname, ends even a name cut to fit.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}

bool process_running(std::uint32_t pid) noexcept
{
    // kill() takes 0 or a negative number, which a larger pid would become in the cast, for
    // process groups.
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX))
        return false;
    // Signal 0 only probes; EPERM means the process exists.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace veldorin
