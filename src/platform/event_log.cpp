// The log file: opened to append at its first line, one write() a line.
#include "platform/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dos_names.h"
#include "platform/io_result.h"

namespace veldorin {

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
    // Given up before the complaint is written: the complaints may be copied
    // into this very log.
    given_up_ = true;
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    try {
        std::string reason = error != 0 ? IoResult::failure(error).reason() : "only part of a line could be written";
        complaints_.write(program_ + ": " + about_file(path_, reason) + "; " + consequence + "\n");
    } catch (...) {
        // No memory for the complaint: the log stays silent, as it must.
    }
}

void EventLog::write(LogMark mark, std::string_view text) noexcept
{
    if (!active())
        return;
    if (descriptor_ < 0) {
        // Opened without waiting, so that a FIFO with no reader fails here
        // rather than hold the program; then the writes wait as usual.
        int opened = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
        if (opened < 0) {
            give_up(errno, "no log is written");
            return;
        }
        int flags = ::fcntl(opened, F_GETFL);
        if (flags >= 0)
            ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK);
        descriptor_ = opened;
    }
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
    } catch (...) {
        return;  // no memory for the line: it is dropped, the work goes on
    }
    ssize_t wrote;
    do
        wrote = ::write(descriptor_, line_.data(), line_.size());
    while (wrote < 0 && errno == EINTR);
    if (wrote < 0)
        give_up(errno, "nothing more is logged");
    else if (static_cast<std::size_t>(wrote) < line_.size())
        give_up(0, "nothing more is logged");
}

}  // namespace veldorin
