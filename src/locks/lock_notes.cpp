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
    notes.no_record_lock = [say, shown_of, wording, wait](const std::string& reason,
                                                          const std::string& lock_file_failure) {
        std::string instead;
        if (!lock_file_failure.empty())
            instead = std::string(", nor can the lock file ") + LOCK_FILE_NAME +
                      (wording == LockWording::run ? " be made beside it (" : " be made (") + lock_file_failure +
                      "); " + (wording == LockWording::run ? "the run waits" : "waiting") + " up to " +
                      wait_in_words(wait) + " for either";
        else if (wording == LockWording::run)
            instead = std::string("; the run takes the lock file ") + LOCK_FILE_NAME + " beside it instead";
        else
            instead = std::string("; the lock file ") + LOCK_FILE_NAME + " serves instead";
        say(shown_of() + ": cannot be locked (" + reason + ")" + instead);
    };
    return notes;
}

std::string lock_timed_out(const BaseLock& lock, const std::string& info, std::chrono::milliseconds wait,
                           LockWording wording)
{
    if (lock.held_by().empty()) {
        const std::string neither = std::string("neither the message base nor the lock file ") + LOCK_FILE_NAME +
                                    " could be locked";
        if (wording == LockWording::tool)
            return info + ": " + neither + " (" + lock.lock_file_failure() + ")";
        return about_file(info, neither + " in " + wait_in_words(wait) + " (" + lock.lock_file_failure() + ")");
    }
    if (wording == LockWording::tool)
        return info + ": the message base is locked by another program";
    return about_file(info, "another program held " + lock.held_by() + " for " + wait_in_words(wait));
}

std::string lock_file_advice(const BaseLock& lock, LockWording wording)
{
    if (lock.foreign_lock_file().empty())
        return "";
    // The directory made absolute, not the name: a symbolic link is named
    // as itself.
    const std::string directory = directory_of(lock.lock_file());
    const std::string path = wording == LockWording::run
                                 ? join_path(absolute_path(directory.empty() ? "." : directory), LOCK_FILE_NAME)
                                 : lock.lock_file();
    return path + ": " + lock.foreign_lock_file() +
           ", so it does not say who holds it; if no program is using the message base, remove it (" +
           (lock.foreign_lock_file_is_directory() ? "rm -r " : "rm ") + shell_word(path) + ")";
}

}  // namespace veldorin
