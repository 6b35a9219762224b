// Taking the locks of a message base, each as its convention has it.
#include "locks/base_lock.h"

#include <atomic>
#include <cerrno>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/dos_names.h"
#include "platform/process.h"
#include "records/base_records.h"

namespace veldorin {

namespace {

// Who a lock file names: "PID HOST\n".
struct Holder {
    std::uint32_t pid = 0;
    std::string host;
};

// As much of a lock file as is read: a line of a process number and a
// machine name is far shorter.
constexpr std::size_t LOCK_FILE_READ = 512;

// The process number (1 or more) at the start of `text`, `at` past its
// digits; 0 when there is none.
std::uint32_t leading_pid(std::string_view text, std::size_t& at)
{
    std::uint64_t pid = 0;
    at = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && pid <= 0xffffffffULL)
        pid = pid * 10 + static_cast<std::uint64_t>(text[at++] - '0');
    return pid > 0xffffffffULL ? 0 : static_cast<std::uint32_t>(pid);
}

// Holds for a line of a process number and a machine name (printable, no
// spaces, perhaps empty), and nothing after it.
bool parse_holder(const std::string& text, Holder& holder)
{
    std::size_t at = 0;
    const std::uint32_t pid = leading_pid(text, at);
    if (pid == 0 || at >= text.size() || text[at] != ' ' || text.back() != '\n')
        return false;
    std::string host = text.substr(at + 1, text.size() - at - 2);
    for (char c : host)
        if (c <= ' ' || c > '~')
            return false;
    holder.pid = pid;
    holder.host = std::move(host);
    return true;
}

// This machine's name as a lock file's line and a helper name can hold it.
std::string machine_name()
{
    std::string name = host_name();
    for (char& c : name)
        if (c <= ' ' || c > '~' || c == '/')
            c = '_';
    return name;
}

// The process a helper name "VELDORIN.LCK.PID.N.HOST" was made by, if it is
// one, and on which machine.
bool parse_helper(std::string_view name, Holder& maker)
{
    const std::string_view stem = LOCK_FILE_NAME;
    if (name.size() <= stem.size() + 1 || name.substr(0, stem.size()) != stem || name[stem.size()] != '.')
        return false;
    name.remove_prefix(stem.size() + 1);
    std::size_t at = 0;
    const std::uint32_t pid = leading_pid(name, at);
    if (pid == 0 || at >= name.size() || name[at] != '.')
        return false;
    const std::size_t count_end = name.find('.', at + 1);
    if (count_end == std::string_view::npos || count_end == at + 1)
        return false;
    for (std::size_t i = at + 1; i < count_end; ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    maker.pid = pid;
    maker.host = std::string(name.substr(count_end + 1));
    return true;
}

}  // namespace

// VELDORIN.LCK as it stands: none, another program's that names no holder,
// or one that names its holder.
struct BaseLock::Standing {
    enum class Kind : std::uint8_t { absent, foreign, holder } kind = Kind::absent;
    std::string wrong;  // foreign: what is wrong with it
    bool directory = false;
    Holder holder;
    std::string text;
    FileIdentity identity;
};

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

BaseLock::Standing BaseLock::look(const std::string& path)
{
    Standing standing;
    std::unique_ptr<File> file;
    IoResult opened = files_.open(path, OpenMode::read_unfollowed, file);
    if (!opened.ok()) {
        if (opened.error() == ENOENT)
            return standing;
        standing.kind = Standing::Kind::foreign;
        if (opened.error() == ELOOP) {
            standing.wrong = "a symbolic link";
        } else if (opened.error() == ERROR_NOT_REGULAR_FILE) {
            const PathStatus status = files_.link_status(path);
            if (!status.exists)
                standing.kind = Standing::Kind::absent;
            standing.directory = status.directory;
            standing.wrong = status.directory ? "a directory" : "not a regular file";
        } else {
            standing.wrong = "cannot be read: " + opened.reason();
        }
        return standing;
    }
    standing.identity = file->identity();
    standing.kind = Standing::Kind::foreign;
    std::string bytes(LOCK_FILE_READ, '\0');
    IoResult got = file->read_at(0, bytes.data(), bytes.size());
    if (!got.ok() && got.status() != IoStatus::short_count) {
        standing.wrong = "cannot be read: " + got.reason();
        return standing;
    }
    bytes.resize(static_cast<std::size_t>(got.value()));
    if (bytes.empty())
        standing.wrong = "empty";
    else if (!parse_holder(bytes, standing.holder))
        standing.wrong = "no process number and machine name in it";
    else
        standing.kind = Standing::Kind::holder;
    standing.text = std::move(bytes);
    return standing;
}

std::string BaseLock::helper_path() const
{
    // Unique among the BaseLocks of this process, as the process number is
    // among the running processes of this machine.
    static std::atomic<std::uint32_t> made{0};
    return join_path(directory_, std::string(LOCK_FILE_NAME) + "." + std::to_string(process_id()) + "." +
                                     std::to_string(++made) + "." + machine_);
}

BaseLock::Placed BaseLock::place()
{
    std::unique_ptr<File> made;
    std::string helper;
    IoResult created = IoResult::done();
    for (int attempt = 0; attempt < 3; ++attempt) {
        helper = helper_path();
        created = files_.create(helper, made, Sharing::as_umask_allows);
        if (created.error() != EEXIST)
            break;
    }
    if (!created.ok()) {
        lock_file_failure_ = created.reason();
        return Placed::failed;
    }
    // Synced before it gets its name, so that not even a power cut leaves
    // a VELDORIN.LCK without its line.
    IoResult written = made->write(token_.data(), token_.size());
    if (written.ok())
        written = made->sync();
    const FileIdentity identity = made->identity();
    IoResult closed = made->close();
    if (written.ok())
        written = closed;
    if (written.ok())
        written = files_.rename(helper, lock_file_);
    if (written.ok()) {
        made_ = identity;
        made_lock_file_ = true;
        return Placed::placed;
    }
    (void)files_.remove(helper);
    if (written.error() == EEXIST)
        return Placed::taken;
    lock_file_failure_ = written.reason();
    return Placed::failed;
}

void BaseLock::take_over(const Standing& stale)
{
    // Renamed away only while the name still stands for the file found
    // stale; what a race moved all the same is looked at again below.
    const PathStatus now = files_.link_status(lock_file_);
    if (!now.exists || now.identity != stale.identity)
        return;
    std::string away;
    IoResult moved = IoResult::done();
    for (int attempt = 0; attempt < 3; ++attempt) {
        away = helper_path();
        moved = files_.rename(lock_file_, away);
        if (moved.error() != EEXIST)
            break;
    }
    if (!moved.ok())
        return;
    const Standing again = look(away);
    if (again.kind == Standing::Kind::holder && again.identity == stale.identity && again.text == stale.text) {
        (void)files_.remove(away);
        return;
    }
    // Another run's lock, made after the stale one went: back under its name.
    (void)files_.rename(away, lock_file_);
}

void BaseLock::sweep()
{
    // Helper files left by processes of this machine killed between two
    // calls; only the holder of the lock removes them, so no two do.
    std::vector<std::string> left;
    (void)files_.list_directory(directory_, [&](std::string_view name) {
        Holder maker;
        if (parse_helper(name, maker) && maker.host == machine_ && maker.pid != process_id() &&
            !process_running(maker.pid))
            left.emplace_back(name);
    });
    for (const std::string& name : left)
        (void)files_.remove(join_path(directory_, name));
}

BaseLock::Try BaseLock::try_lock_file(LockKind kind)
{
    held_by_.clear();
    foreign_.clear();
    foreign_directory_ = false;
    lock_file_failure_.clear();
    if (token_.empty()) {
        machine_ = machine_name();
        token_ = std::to_string(process_id()) + " " + machine_ + "\n";
    }
    // Looked at before anything is made, so that a run waiting for a lock
    // file makes nothing beside it.
    for (int round = 0; round < 3; ++round) {
        const Standing standing = look(lock_file_);
        switch (standing.kind) {
        case Standing::Kind::absent:
            if (kind == LockKind::read)
                return Try::held;
            switch (place()) {
            case Placed::placed:
                sweep();
                return Try::held;
            case Placed::failed:
                return Try::unsupported;
            case Placed::taken:
                continue;
            }
            continue;
        case Standing::Kind::foreign:
            foreign_ = standing.wrong;
            foreign_directory_ = standing.directory;
            held_by_ = std::string("the lock file ") + LOCK_FILE_NAME + " (" + standing.wrong + ")";
            return Try::busy;
        case Standing::Kind::holder:
            break;
        }
        const Holder& holder = standing.holder;
        // A process of this machine that no longer runs left it: stale.
        if (holder.host == machine_ && !process_running(holder.pid)) {
            if (kind == LockKind::read)
                return Try::held;
            // Won or lost, the next round finds out whose lock stands.
            take_over(standing);
            continue;
        }
        held_by_ = std::string("the lock file ") + LOCK_FILE_NAME + " of process " + std::to_string(holder.pid) +
                   " on " + (holder.host.empty() ? "an unnamed machine" : holder.host);
        return Try::busy;
    }
    // A lock file that came and went at every look.
    held_by_ = std::string("the lock file ") + LOCK_FILE_NAME;
    return Try::busy;
}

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
            if (tried != Try::busy) {
                stage = Stage::lock_file;
                continue;
            }
            break;
        case Stage::lock_file:
            tried = try_lock_file(kind);
            if (!noted) {
                notes.no_record_lock(failure_, tried == Try::unsupported ? lock_file_failure_ : std::string());
                noted = true;
            }
            if (tried == Try::held)
                return LockOutcome::held;
            break;
        }
        // A lock file that cannot be made is waited out as a held lock; the
        // note about it said so already.
        if (!told && tried == Try::busy) {
            notes.waiting();
            told = true;
        }
        if (stop != nullptr && stop->pending() != 0)
            return LockOutcome::stopped;
        if (clock::now() >= deadline)
            return LockOutcome::timed_out;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void BaseLock::release() noexcept
{
    if (!made_lock_file_)
        return;
    made_lock_file_ = false;
    try {
        const Standing standing = look(lock_file_);
        if (standing.kind == Standing::Kind::holder && standing.identity == made_ && standing.text == token_)
            (void)files_.remove(lock_file_);
    } catch (...) {
        // No memory to look: the lock file stays, and is stale once this
        // process ends.
    }
}

}  // namespace veldorin
