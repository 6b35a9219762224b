// A log file in the manner of FidoNet programs, which a sysop reads after
// the night's events: one line per event,
//
//     + 05 Jan 07:05:09 VELD Begin, VELDORIN v1.0: script FORWARD.SCR in /srv/bbs
//
// a mark ('+' an event, '!' an error, ':' a detail), the local date and
// time, the program's tag and the text.
//
// Invariants:
// - The file is opened to append (O_APPEND), created readable by all as the
//   umask allows, and each line goes in with one write(), so that several
//   programs may share one log and no line is split by another's.
// - It is opened at the first line, so that a program that logs nothing
//   never touches it; nothing in its place (a FIFO without a reader) can
//   block the program.
// - The log is no part of the work: a log that cannot be opened or written
//   costs one line to the complaints, and no line is tried after it. It
//   changes no console byte, no other file and no exit status.
// - A text is one line: its control bytes are shown as '?', as the console
//   shows them.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/stamps.h"

namespace veldorin {

enum class LogMark : char { event = '+', error = '!', detail = ':' };

// The tag every program of the package stamps its lines with.
inline constexpr const char* LOG_TAG = "VELD";

// The log a sysop asked for by name in VELDORIN_LOG; "" (none) when unset
// or empty.
std::string log_path_asked_for();

class EventLog {
public:
    // The log at `path`; with an empty path there is none, and every line is
    // dropped. A complaint goes to `complaints` as "PROGRAM: PATH: REASON; ...".
    EventLog(std::string path, const Clock& clock, Console& complaints, std::string program);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Whether lines are still written: there is a log and it has not failed.
    bool active() const noexcept { return !path_.empty() && !given_up_; }
    void write(LogMark mark, std::string_view text) noexcept;

private:
    // `error`: errno, or 0 for a line written only in part.
    void give_up(int error, const char* consequence) noexcept;

    std::string path_;
    const Clock& clock_;
    Console& complaints_;
    std::string program_;
    int descriptor_ = -1;
    bool given_up_ = false;
    std::string line_;
};

}  // namespace veldorin
