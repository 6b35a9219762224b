// Taking the byte-406 lock of MSGINFO.BBS, waiting while another holds it.
#include "msgbase/base_lock.h"

#include "platform/dos_names.h"

namespace veldorin {

LockOutcome lock_message_base(MessageBase& base, std::chrono::milliseconds wait, const StopRequest& stop,
                              Console& notices)
{
    IoResult failure = IoResult::done();
    LockOutcome outcome = wait_for_lock(
        base.file(MSGINFO), LockKind::write, MSGINFO_LOCK_OFFSET, wait, &stop,
        [&] {
            notices.write("veldorin: " +
                          about_file(base.path(MSGINFO),
                                     "the message base is locked by another program; waiting up to " +
                                         wait_in_words(wait)) +
                          "\n");
            notices.flush();
        },
        &failure);
    if (outcome == LockOutcome::unsupported)
        notices.write("veldorin: " +
                      about_file(base.path(MSGINFO),
                                 "cannot be locked (" + failure.reason() + "); the run goes on without the lock") +
                      "\n");
    return outcome;
}

}  // namespace veldorin
