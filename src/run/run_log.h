// A run's events in the log file, beside its fixed console: the start with
// the script, each message forwarded with every way it went and what became
// of its original, each failure with its console text, and the end with the
// errorlevel and the count of messages that stay forwarded. The run's notes
// for the sysop reach the log as details on their own (Console::copy_lines_to).
// The log is UTF-8: the names of addressees and boards, stored in code page
// 437, are converted, while the console and the preview show the bytes.
#pragma once

#include <functional>
#include <string>

#include "forward/report.h"
#include "platform/event_log.h"

namespace veldorin {

class RunLog final : public RunReport {
public:
    // Nothing is logged when `log` is null; `also` is told of each message
    // as well, when there is one. `files` names the files the log may not
    // be, as far as the run knows them when it is asked: once the script is
    // read (guard()), or at the first line after the start line, should the
    // run end before.
    RunLog(EventLog* log, RunReport* also, std::function<LogGuard()> files)
        : log_(log), also_(also), files_(std::move(files))
    {
    }

    // The script as the command line named it; null when it named none. The
    // line waits in the log until the log has its guard.
    void begin(const char* script);
    // Hands the log the files it may not be; the start line goes out.
    void guard();
    void forwarded(const ForwardedMessage& message) override;
    void failed(const std::string& console_text);
    // `taken_back`: the whole run was rolled back (or is left for the next
    // run to roll back), so none of the messages told of stays forwarded.
    void end(int level, bool taken_back);
    void stopped(int signal);

private:
    void write(LogMark mark, const std::string& text);
    std::string count_words(bool taken_back) const;

    EventLog* log_;
    RunReport* also_;
    std::function<LogGuard()> files_;
    bool guarded_ = false;
    long forwarded_ = 0;
};

}  // namespace veldorin
