// The lines a program says about the base's locks.
#include "locks/lock_notes.h"

#include "platform/dos_names.h"

namespace veldorin {

BaseLock::Notes lock_notes(const std::function<void(const std::string&)>& say, const std::string& info,
                           std::chrono::milliseconds wait, LockWording wording)
{
    // The forwarder gives the path it opened, the tools the DOS name; the
    // path is made absolute only for a note that is said.
    auto shown_of = [info, wording] { return wording == LockWording::run ? absolute_path(info) : info; };
    BaseLock::Notes notes;
    notes.waiting = [say, shown_of, wait] {
        say(shown_of() + ": the message base is locked by another program; waiting up to " + wait_in_words(wait));
    };
    notes.no_record_lock = [say, shown_of, wording](const std::string& reason, bool lock_file) {
        std::string instead;
        if (wording == LockWording::run)
            instead = lock_file ? std::string("the run takes the lock file ") + LOCK_FILE_NAME + " beside it instead"
                                : "the run goes on without the lock";
        else
            instead = lock_file ? std::string("the lock file ") + LOCK_FILE_NAME + " serves instead"
                                : "going on without the lock";
        say(shown_of() + ": cannot be locked (" + reason + "); " + instead);
    };
    return notes;
}

std::string lock_timed_out(const BaseLock& lock, const std::string& info, std::chrono::milliseconds wait,
                           LockWording wording)
{
    if (wording == LockWording::tool)
        return info + ": the message base is locked by another program";
    return about_file(info, "another program held " + lock.held_by() + " for " + wait_in_words(wait));
}

}  // namespace veldorin
