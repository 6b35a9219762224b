// Taking the locks of a message base, each as its convention has it.
#include "locks/base_lock.h"

#include <cerrno>
#include <thread>

#include "platform/dos_names.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "records/base_records.h"

namespace veldorin {

namespace {

// Who a lock file names: "PID HOST".
struct Holder {
    std::uint32_t pid = 0;
    std::string host;
};

// Reads the leading decimal digits as the process number, then takes what follows one space up to
// the line's end as the host. "123 bbs\n" gives 123 and "bbs"; empty text gives 0 and no host, and
// so does text that starts with neither a digit nor a space.
Holder parse_holder(const std::string& text)
{
    Holder holder;
    std::size_t at = 0;
    // The bound is tested before each digit is added, so the number ends at 999999999 at most and
    // cannot overflow 32 bits. A tenth digit is left standing where the space should be, and the
    // host then stays empty.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && holder.pid < 100000000)
        holder.pid = holder.pid * 10 + static_cast<std::uint32_t>(text[at++] - '0');
    if (at < text.size() && text[at] == ' ')
        holder.host = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    return holder;
}

}  // namespace

BaseLock::BaseLock(FileSystem& files, std::string directory)
    : files_(files), directory_(std::move(directory)), lock_file_(join_path(directory_, LOCK_FILE_NAME))
{
}

BaseLock::~BaseLock()
{
    release();
}

// Unsupported is no failure for the caller: take() goes on to the record lock after it just as
// after held, and only busy keeps it waiting here.
BaseLock::Try BaseLock::try_whole(File& info, LockKind kind)
{
    IoResult locked = info.try_lock_whole(kind);
    if (locked.ok())
        return Try::held;
    if (locked.error() == EAGAIN) {
        held_by_ = "the whole-file lock";
        return Try::busy;
    }
    // Not a lock of its own here (a network file system), or none at all:
    // the record lock, or the lock file, keeps the programs apart.
    return Try::unsupported;
}

BaseLock::Try BaseLock::try_record(File& info, LockKind kind)
{
    IoResult locked = info.try_lock(kind, MSGINFO_LOCK_OFFSET, 1);
    if (locked.ok())
        return Try::held;
    // Record locks may report a conflict with either code, so both mean another holder and not a
    // lock that cannot be had.
    if (locked.error() == EAGAIN || locked.error() == EACCES) {
        held_by_ = "the lock of byte " + std::to_string(MSGINFO_LOCK_OFFSET);
        return Try::busy;
    }
    // Kept for take(), which hands it to the notes as the reason the lock file is tried.
    failure_ = locked.reason();
    return Try::unsupported;
}

// Called once the record lock is held, to test whether that lock means anything. Shared locks are
// skipped, since a second one would be granted anyway, and a second open that fails leaves the
// lock believed.
bool BaseLock::record_locks_kept_apart(File& info, LockKind kind)
{
    // A second open file description asks for the same byte: granted, the
    // file system takes locks without keeping them apart.
    if (kind != LockKind::write)
        return true;
    std::unique_ptr<File> second;
    if (!files_.open(info.path(), OpenMode::update, second).ok())
        return true;
    const bool granted = second->try_lock(LockKind::write, MSGINFO_LOCK_OFFSET, 1).ok();
    (void)second->close();
    if (granted)
        failure_ = "the file system grants the same lock twice";
    return !granted;
}

// A writer makes the file exclusively, or judges the one that stands; a reader makes none and only
// looks for a live holder. The second attempt serves a writer whose first one found the file gone
// or stale.
BaseLock::Try BaseLock::try_lock_file(LockKind kind)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (kind == LockKind::write) {
            std::unique_ptr<File> made;
            IoResult created = files_.create(lock_file_, made, Sharing::as_umask_allows);
            if (created.ok()) {
                // Kept in the member because release() compares the file with it before removing
                // anything.
                token_ = std::to_string(process_id()) + " " + host_name() + "\n";
                IoResult written = made->write(token_.data(), token_.size());
                if (written.ok())
                    written = made->close();
                // A file cut short might name no host, which later tries would read as a holder
                // still at work, so it does not stay.
                if (!written.ok()) {
                    (void)files_.remove(lock_file_);
                    return Try::unsupported;
                }
                made_lock_file_ = true;
                return Try::held;
            }
            if (created.error() != EEXIST)
                return Try::unsupported;
        }
        std::unique_ptr<File> standing;
        IoResult opened = files_.open(lock_file_, OpenMode::read, standing);
        if (!opened.ok()) {
            // Gone meanwhile: a reader may read, a writer tries again.
            if (opened.error() == ENOENT && kind == LockKind::read)
                return Try::held;
            if (opened.error() == ENOENT)
                continue;
            return Try::unsupported;
        }
        std::string text;
        (void)read_whole_file(*standing, text);
        // A process number means something only on its own machine, so a file naming another host
        // counts as held however old it is. Text without a host is reported as of an unnamed
        // machine.
        const Holder holder = parse_holder(text);
        // A process of this machine that no longer runs left it: stale.
        if (holder.host == host_name() && !process_running(holder.pid)) {
            if (kind == LockKind::read)
                return Try::held;
            (void)files_.remove(lock_file_);
            continue;
        }
        held_by_ = std::string("the lock file ") + LOCK_FILE_NAME + " of process " + std::to_string(holder.pid) +
                   " on " + (holder.host.empty() ? "an unnamed machine" : holder.host);
        return Try::busy;
    }
    // Both attempts were used up without a lock, so take() waits and tries again.
    return Try::busy;
}

// Works through the stages in one direction: a busy lock is tried again at its own stage, so locks
// taken earlier are not asked for twice. Both functions in `notes` must be set, as they are called
// unchecked; `stop` may be null.
LockOutcome BaseLock::take(File& info, LockKind kind, std::chrono::milliseconds wait, const StopRequest* stop,
                           const Notes& notes)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + wait;
    enum class Stage { whole, record, lock_file } stage = Stage::whole;
    bool told = false;
    bool noted = false;
    for (;;) {
        Try tried = Try::held;
        switch (stage) {
        case Stage::whole:
            tried = try_whole(info, kind);
            if (tried != Try::busy) {
                stage = Stage::record;
                continue;
            }
            break;
        case Stage::record:
            tried = try_record(info, kind);
            if (tried == Try::held && record_locks_kept_apart(info, kind))
                return LockOutcome::held;
            // Also reached with the record lock held, when the file system was found to grant it
            // twice.
            if (tried != Try::busy) {
                stage = Stage::lock_file;
                continue;
            }
            break;
        case Stage::lock_file:
            tried = try_lock_file(kind);
            // Told once, after the first try, so the note can say whether the lock file serves; a
            // busy one counts as serving.
            if (!noted) {
                notes.no_record_lock(failure_, tried != Try::unsupported);
                noted = true;
            }
            if (tried == Try::held)
                return LockOutcome::held;
            if (tried == Try::unsupported)
                return LockOutcome::unsupported;
            break;
        }
        if (!told) {
            notes.waiting();
            told = true;
        }
        if (stop != nullptr && stop->pending() != 0)
            return LockOutcome::stopped;
        // Tested after a try, so a wait of zero still makes one attempt before it times out.
        if (clock::now() >= deadline)
            return LockOutcome::timed_out;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void BaseLock::release() noexcept
{
    if (!made_lock_file_)
        return;
    // Cleared first, so a second call, such as the destructor's after an explicit release, does
    // nothing.
    made_lock_file_ = false;
    std::unique_ptr<File> standing;
    if (!files_.open(lock_file_, OpenMode::read, standing).ok())
        return;
    std::string text;
    if (read_whole_file(*standing, text).ok() && text == token_)
        (void)files_.remove(lock_file_);
}

}  // namespace veldorin
