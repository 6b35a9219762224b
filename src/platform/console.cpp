// Console output, byte for byte as composed.
#include "platform/console.h"

#include "platform/event_log.h"

namespace veldorin {

void Console::write(std::string_view bytes)
{
    if (ahead_ != nullptr)
        ahead_->flush();
    if (stream_ == nullptr)
        captured_.append(bytes);
    else
        std::fwrite(bytes.data(), 1, bytes.size(), stream_);
    if (log_ == nullptr || !log_->active())
        return;
    // Each piece between newlines becomes one log entry. A closing newline adds no empty entry,
    // but "a\n\nb" gives three, the middle one empty. A line spread over two writes is logged as
    // two entries.
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        // The substr is cut to the line's length, so a line shorter than the prefix stays whole.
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
