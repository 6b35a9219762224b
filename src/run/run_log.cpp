// The lines a run gives its log.
#include "run/run_log.h"

#include "platform/cp437.h"
#include "platform/dos_names.h"
#include "platform/format.h"
#include "platform/stop_signals.h"
#include "platform/version.h"

namespace veldorin {

void RunLog::write(LogMark mark, const std::string& text)
{
    if (log_ == nullptr)
        return;
    guard();
    log_->write(mark, text);
}

void RunLog::guard()
{
    if (log_ == nullptr || guarded_)
        return;
    guarded_ = true;
    log_->guard(files_);
}

void RunLog::begin(const char* script)
{
    if (log_ == nullptr || !log_->active())
        return;
    // Several boards may share one log: the board directory tells their
    // runs apart.
    std::string text = "Begin, " VELDORIN_VERSION_TEXT;
    if (script != nullptr) {
        text += ": script ";
        text += script;
    }
    text += " in ";
    text += absolute_path(".");
    log_->write(LogMark::event, text);
}

namespace {

// The message as the log tells of it. The log is read on Linux, in UTF-8:
// the names that come from the base and CONFIG.BBS, stored in code page
// 437, are converted. Paths stay the bytes they are: the script's as
// written, the file system's as found.
ForwardedMessage in_utf8(const ForwardedMessage& message)
{
    ForwardedMessage logged = message;
    logged.addressee = cp437_to_utf8(message.addressee);
    logged.sender = cp437_to_utf8(message.sender);
    logged.board_name = cp437_to_utf8(message.board_name);
    for (ForwardedWay& way : logged.ways)
        way.board_name = cp437_to_utf8(way.board_name);
    return logged;
}

}  // namespace

void RunLog::forwarded(const ForwardedMessage& message)
{
    ++forwarded_;
    if (log_ != nullptr && log_->active())
        write(LogMark::event, forwarded_line(in_utf8(message)));
    if (also_ != nullptr)
        also_->forwarded(message);
}

void RunLog::failed(const std::string& console_text) { write(LogMark::error, console_text); }

std::string RunLog::count_words(bool taken_back) const
{
    std::string words = count_of(static_cast<unsigned long long>(taken_back ? 0 : forwarded_), "message", "messages");
    words += " forwarded";
    return words;
}

void RunLog::end(int level, bool taken_back)
{
    if (log_ == nullptr || !log_->active())
        return;
    std::string text = "End, errorlevel ";
    append_decimal(text, level);
    text += ": ";
    text += count_words(taken_back);
    write(LogMark::event, text);
}

void RunLog::stopped(int signal)
{
    if (log_ == nullptr || !log_->active())
        return;
    std::string text = "End, stopped by ";
    text += signal_name(signal);
    text += ": ";
    text += count_words(false);
    write(LogMark::event, text);
}

}  // namespace veldorin
