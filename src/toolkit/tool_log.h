// What a tool that changes the base tells the log VELDORIN_LOG names, in the
// form the forwarding runs use: its start with the board directory, the
// lines it hands in, and its end with the exit status and a summary.
//
// A dry run writes nothing, so it logs nothing either: a quiet ToolLog drops
// every line, as does one without a sink.
#pragma once

#include <functional>
#include <string>

#include "platform/event_log.h"

namespace veldorin {

using LogSink = std::function<void(LogMark, const std::string&)>;

class ToolLog {
public:
    // Writes the start line at once: "Begin, PROGRAM VERSION in /abs/dir".
    ToolLog(LogSink sink, bool quiet, const std::string& program, const std::string& directory);

    void write(LogMark mark, const std::string& text) const;
    // "End, status N: SUMMARY"; gives the status back.
    int end(int status, const std::string& summary) const;

private:
    LogSink sink_;
};

}  // namespace veldorin
