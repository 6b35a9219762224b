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
// - It is opened when the first line goes out, so that a program that logs
//   nothing never touches it; nothing in its place (a FIFO without a reader)
//   can block the program.
// - The log is no part of the work: a log that cannot be opened or written
//   costs one line to the complaints, and no line is tried after it. It
//   changes no console byte, no other file and no exit status.
// - A text is one line: its control bytes are shown as '?', as the console
//   shows them.
// - The log is never a file of the board: a line appended to a base file, a
//   queue, the journal or the script would damage the board or every later
//   run. Each program hands in its board's files (LogGuard) before any line
//   can go out; lines written before that are held, in order and with their
//   stamps. Before the log is opened (or created) it is refused when its path
//   leads, through any symbolic links, to one of the board's names in any
//   case or to a named file; once opened, when it is one of them by identity
//   (device and inode), so that a hard link is caught too. A refused log
//   costs one line to the complaints, as any log that cannot be written.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/stamps.h"

namespace veldorin {

enum class LogMark : char { event = '+', error = '!', detail = ':' };

// The tag every program of the package stamps its lines with.
inline constexpr const char* LOG_TAG = "VELD";

// The log a sysop asked for by name in VELDORIN_LOG; "" (none) when unset
// or empty.
std::string log_path_asked_for();

// The files a log may not be.
struct LogGuard {
    struct Named {
        std::string path;
        // Which file it is, for the sysop: "the script FORWARD.SCR".
        std::string what;
    };
    // The board directory ("" the current one), and which of its names, in
    // upper case, are the board's files; they are matched in any case, since
    // the programs find them in any case.
    std::string board_directory;
    bool (*board_file)(std::string_view upper_name) = nullptr;
    // Files named by a path of their own, matched by that path exactly (and
    // by identity once they exist).
    std::vector<Named> named;
};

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
    // Until the guard is given, a line is held, not written; a log never
    // given one writes nothing.
    void write(LogMark mark, std::string_view text) noexcept;

    // The files the log may not be, built by `files` (a program that has no
    // memory to build them logs nothing). Given once; the lines held go out
    // now, each with its own stamp.
    void guard(const std::function<LogGuard()>& files) noexcept;

private:
    // `error`: errno, or 0 for a line written only in part.
    void give_up(int error, const char* consequence) noexcept;
    void give_up_because(const std::string& reason, const char* consequence) noexcept;
    // Opens the log at its first line; false when it may not or cannot be.
    bool open() noexcept;
    // The file of the guard that the log would be, or "": by its path
    // before it is opened (descriptor < 0), by its identity after.
    std::string guarded_file(int descriptor) const;
    void put(const std::string& line) noexcept;

    std::string path_;
    const Clock& clock_;
    Console& complaints_;
    std::string program_;
    int descriptor_ = -1;
    bool given_up_ = false;
    bool guarded_ = false;
    LogGuard guard_;
    std::vector<std::string> held_;
    std::string line_;
};

}  // namespace veldorin
