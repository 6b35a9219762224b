// What a tool that changes the base tells the log VELDORIN_LOG names, in the
// form the forwarding runs use: its start with the board directory, the
// lines it hands in, and its end with the exit status and a summary.
//
// A dry run writes nothing, so it logs nothing either: a quiet ToolLog drops
// every line, as does one without a log. The log is never one of the board
// directory's files: they are its guard before its first line.
#pragma once

#include <string>

#include "platform/event_log.h"

namespace veldorin {

class ToolLog {
public:
    // Writes the start line at once: "Begin, PROGRAM VERSION in /abs/dir".
    ToolLog(EventLog* log, bool quiet, const std::string& program, const std::string& directory);

    void write(LogMark mark, const std::string& text) const;
    // "End, status N: SUMMARY"; gives the status back.
    int end(int status, const std::string& summary) const;

private:
    EventLog* log_;
};

}  // namespace veldorin
