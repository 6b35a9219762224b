// Console output, byte for byte as composed.
#include "platform/console.h"

#include <sys/stat.h>

#include "platform/event_log.h"

namespace veldorin {

bool reach_one_file(std::FILE* first, std::FILE* second) noexcept
{
    if (first == nullptr || second == nullptr)
        return false;
    const int a = ::fileno(first);
    const int b = ::fileno(second);
    struct stat one {}, other {};
    if (a < 0 || b < 0 || ::fstat(a, &one) != 0 || ::fstat(b, &other) != 0)
        return false;
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

void Console::put(std::string_view bytes)
{
    if (stream_ == nullptr)
        captured_.append(bytes);
    else
        std::fwrite(bytes.data(), 1, bytes.size(), stream_);
    if (!bytes.empty())
        line_open_ = bytes.back() != '\n';
}

void Console::write(std::string_view bytes)
{
    if (ahead_ != nullptr) {
        ahead_->flush();
        // The line end is the stream's, not part of the note: it is not logged.
        if (one_file_ && ahead_->line_open_ && !bytes.empty()) {
            put("\n");
            ahead_->line_open_ = false;
        }
    }
    put(bytes);
    if (log_ == nullptr || !log_->active())
        return;
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (line.substr(0, log_prefix_.size()) == log_prefix_)
            line.remove_prefix(log_prefix_.size());
        log_->write(LogMark::detail, line);
    }
}

void Console::flush()
{
    if (stream_ != nullptr)
        std::fflush(stream_);
}

void Console::copy_lines_to(EventLog& log, std::string prefix)
{
    log_ = &log;
    log_prefix_ = std::move(prefix);
}

}  // namespace veldorin
