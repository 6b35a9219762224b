// Taking the byte-406 lock of MSGINFO.BBS, waiting while another holds it.
#include "msgbase/base_lock.h"

#include <cerrno>
#include <thread>

namespace veldorin {

namespace {

bool held_by_another(const IoResult& result)
{
    return result.error() == EAGAIN || result.error() == EACCES;
}

}  // namespace

LockOutcome lock_message_base(MessageBase& base, std::chrono::milliseconds wait, const StopRequest& stop,
                              Console& notices)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + wait;
    bool told = false;
    for (;;) {
        IoResult locked = base.file(MSGINFO).try_lock(LockKind::write, MSGINFO_LOCK_OFFSET, 1);
        if (locked.ok())
            return LockOutcome::held;
        if (!held_by_another(locked)) {
            notices.write("veldorin: " + about_file(base.paths[MSGINFO], "cannot be locked (" + locked.reason() +
                                                                          "); the run goes on without the lock") +
                          "\n");
            return LockOutcome::unsupported;
        }
        if (!told) {
            notices.write("veldorin: " +
                          about_file(base.paths[MSGINFO],
                                     "the message base is locked by another program; waiting up to " +
                                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) +
                                         " seconds") +
                          "\n");
            notices.flush();
            told = true;
        }
        if (stop.pending() != 0)
            return LockOutcome::stopped;
        if (clock::now() >= deadline)
            return LockOutcome::timed_out;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace veldorin
