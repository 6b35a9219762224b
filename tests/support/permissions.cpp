// Giving up the superuser's power over file permissions, for a thread or for
// a child and the program it runs. Linux capabilities, through the system
// calls themselves (no libcap): capset() changes the calling thread only.
#include "permissions.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace fixture {

namespace {

constexpr int OVERRIDES[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

// Clears the powers from the calling thread's effective, permitted and
// inheritable sets.
bool drop_for_this_thread()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int cap : OVERRIDES) {
        unsigned mask = ~(1u << (cap % 32));
        data[cap / 32].effective &= mask;
        data[cap / 32].permitted &= mask;
        data[cap / 32].inheritable &= mask;
    }
    return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

bool with_permissions_binding(const std::function<void()>& body)
{
    bool dropped = false;
    std::thread bound([&] {
        dropped = drop_for_this_thread();
        if (dropped)
            body();
    });
    bound.join();
    return dropped;
}

bool bind_by_permissions_for_exec()
{
    // A program the superuser starts gets every power in the bounding set
    // back, so the powers leave that set first.
    if (geteuid() == 0)
        for (int cap : OVERRIDES)
            if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
                return false;
    return drop_for_this_thread();
}

}  // namespace fixture
