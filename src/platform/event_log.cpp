// The log file: opened to append at its first line, one write() a line.
#include "platform/event_log.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/ascii.h"
#include "platform/dos_names.h"
#include "platform/io_result.h"
#include "platform/posix_file_system.h"

namespace veldorin {

namespace {

// As the system gives up on a path that loops.
constexpr int LINK_HOPS = 40;

// Where a path leads when it is opened to append: its directory resolved,
// its last part followed while it is a symbolic link, a dangling one too,
// since opening would create the file it points at. Nothing when that cannot
// be told: a directory that is not there (the open fails then anyway), links
// that go round.
struct Destination {
    std::string directory;
    std::string name;
};

std::optional<Destination> destination_of(std::string path)
{
    for (int hop = 0; hop < LINK_HOPS; ++hop) {
        const std::string directory = directory_of(path);
        char* real = ::realpath(directory.empty() ? "." : directory.c_str(), nullptr);
        if (real == nullptr)
            return std::nullopt;
        Destination at{real, path.substr(path.rfind('/') + 1)};
        std::free(real);
        const std::string full = join_path(at.directory, at.name);
        struct stat link {};
        if (at.name.empty() || ::lstat(full.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return at;
        char target[PATH_MAX];
        ssize_t length = ::readlink(full.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof target)
            return std::nullopt;
        path.assign(target, static_cast<std::size_t>(length));
        if (path.front() != '/')
            path = join_path(at.directory, path);
    }
    return std::nullopt;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool same_directory(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && same_file(first, second);
}

// The log's path as the sysop named it, made absolute but with its links
// kept: the link is what a refusal is about.
std::string as_named(const std::string& path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

}  // namespace

std::string log_path_asked_for()
{
    const char* path = std::getenv("VELDORIN_LOG");
    return path != nullptr ? path : "";
}

EventLog::EventLog(std::string path, const Clock& clock, Console& complaints, std::string program)
    : path_(std::move(path)), clock_(clock), complaints_(complaints), program_(std::move(program))
{
}

EventLog::~EventLog()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

void EventLog::give_up(int error, const char* consequence) noexcept
{
    try {
        std::string reason = error != 0 ? IoResult::failure(error).reason() : "only part of a line could be written";
        give_up_because(about_file(path_, reason), consequence);
    } catch (...) {
        give_up_because("", consequence);
    }
}

void EventLog::give_up_because(const std::string& about, const char* consequence) noexcept
{
    // Given up before the complaint is written: the complaints may be copied
    // into this very log.
    given_up_ = true;
    held_.clear();
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    if (about.empty())
        return;  // no memory for the complaint: the log stays silent, as it must
    try {
        complaints_.write(program_ + ": " + about + "; " + consequence + "\n");
    } catch (...) {
    }
}

void EventLog::guard(const std::function<LogGuard()>& files) noexcept
{
    if (guarded_ || !active())
        return;
    try {
        guard_ = files();
    } catch (...) {
        give_up(ENOMEM, "no log is written");
        return;
    }
    guarded_ = true;
    std::vector<std::string> held;
    held.swap(held_);
    for (const std::string& line : held)
        put(line);
}

std::string EventLog::guarded_file(int descriptor) const
{
    const std::string board = guard_.board_directory.empty() ? "." : guard_.board_directory;
    if (descriptor < 0) {
        // A file not there yet is found by its name: the programs would take
        // the log, once made, for the board's file they look for in any case.
        const std::optional<Destination> log = destination_of(path_);
        if (!log)
            return "";
        const std::string upper = to_upper_ascii(log->name);
        if (guard_.board_file != nullptr && guard_.board_file(upper) && same_directory(log->directory, board))
            return "the board's " + upper;
        for (const LogGuard::Named& named : guard_.named) {
            const std::optional<Destination> at = destination_of(named.path);
            if (at && at->name == log->name && same_directory(at->directory, log->directory))
                return named.what;
        }
        return "";
    }
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0)
        return "a file that cannot be told from the board's own (" + IoResult::failure(errno).reason() + ")";
    const auto is_log = [&opened](const std::string& path) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 && same_file(status, opened);
    };
    std::string found;
    if (guard_.board_file != nullptr) {
        PosixFileSystem files;
        IoResult listed = files.list_directory(guard_.board_directory, [&](std::string_view name) {
            if (found.empty() && guard_.board_file(to_upper_ascii(std::string(name))) &&
                is_log(join_path(guard_.board_directory, std::string(name))))
                found = "the board's " + to_upper_ascii(std::string(name));
        });
        if (!listed.ok())
            return "a file that cannot be told from the board's own (" + absolute_path(board) + ": " +
                   listed.reason() + ")";
    }
    for (const LogGuard::Named& named : guard_.named)
        if (found.empty() && is_log(named.path))
            found = named.what;
    return found;
}

bool EventLog::open() noexcept
{
    const auto refuse = [this](const std::string& file) {
        give_up_because(as_named(path_) + ": is " + file + ", which the log may not be", "no log is written");
    };
    try {
        if (std::string file = guarded_file(-1); !file.empty()) {
            refuse(file);
            return false;
        }
    } catch (...) {
        give_up(ENOMEM, "no log is written");
        return false;
    }
    // Opened without waiting, so that a FIFO with no reader fails here
    // rather than hold the program; then the writes wait as usual.
    int opened = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (opened < 0) {
        give_up(errno, "no log is written");
        return false;
    }
    descriptor_ = opened;
    // Checked again as the file it is, now that it is open: a hard link, or
    // a link the names did not show, is one of the board's files by identity.
    try {
        if (std::string file = guarded_file(opened); !file.empty()) {
            refuse(file);
            return false;
        }
    } catch (...) {
        give_up(ENOMEM, "no log is written");
        return false;
    }
    int flags = ::fcntl(opened, F_GETFL);
    if (flags >= 0)
        ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

void EventLog::write(LogMark mark, std::string_view text) noexcept
{
    if (!active())
        return;
    try {
        line_.clear();
        line_ += static_cast<char>(mark);
        line_ += ' ';
        line_ += log_stamp_of(clock_.local_now());
        line_ += ' ';
        line_ += LOG_TAG;
        line_ += ' ';
        for (char c : text)
            line_ += static_cast<unsigned char>(c) < 0x20 || c == '\x7F' ? '?' : c;
        line_ += '\n';
        if (!guarded_) {
            held_.push_back(line_);
            return;
        }
    } catch (...) {
        return;  // no memory for the line: it is dropped, the work goes on
    }
    put(line_);
}

void EventLog::put(const std::string& line) noexcept
{
    if (!active() || (descriptor_ < 0 && !open()))
        return;
    ssize_t wrote;
    do
        wrote = ::write(descriptor_, line.data(), line.size());
    while (wrote < 0 && errno == EINTR);
    if (wrote < 0)
        give_up(errno, "nothing more is logged");
    else if (static_cast<std::size_t>(wrote) < line.size())
        give_up(0, "nothing more is logged");
}

}  // namespace veldorin
