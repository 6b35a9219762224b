// Taking the base's locks for a run, and what the run says about them.
#include "msgbase/base_lock.h"

#include "platform/dos_names.h"

namespace veldorin {

// Passes the outcome of take() on unchanged, leaving the caller to act on a timeout or a stop. The
// two notes capture locals by reference, which holds because take() calls them only before it
// returns.
LockOutcome lock_message_base(BaseLock& lock, MessageBase& base, std::chrono::milliseconds wait,
                              const StopRequest& stop, Console& notices)
{
    const std::string& info = base.path(MSGINFO);
    BaseLock::Notes notes;
    notes.waiting = [&] {
        notices.write("veldorin: " +
                      about_file(info, "the message base is locked by another program; waiting up to " +
                                           wait_in_words(wait)) +
                      "\n");
        // Flushed at once, since take() may now sleep until the wait runs out.
        notices.flush();
    };
    // With `lock_file` false, take() returns unsupported right after this note.
    notes.no_record_lock = [&](const std::string& reason, bool lock_file) {
        notices.write("veldorin: " +
                      about_file(info, "cannot be locked (" + reason + "); " +
                                           (lock_file ? std::string("the run takes the lock file ") + LOCK_FILE_NAME +
                                                            " beside it instead"
                                                      : std::string("the run goes on without the lock"))) +
                      "\n");
    };
    return lock.take(base.file(MSGINFO), LockKind::write, wait, &stop, notes);
}

}  // namespace veldorin
