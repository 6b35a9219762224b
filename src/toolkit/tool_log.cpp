#include "toolkit/tool_log.h"

#include <utility>

#include "platform/dos_names.h"
#include "platform/version.h"

namespace veldorin {

ToolLog::ToolLog(LogSink sink, bool quiet, const std::string& program, const std::string& directory)
    : sink_(quiet ? LogSink{} : std::move(sink))
{
    std::string text = "Begin, ";
    text += program;
    text += " " VELDORIN_VERSION " in ";
    text += absolute_path(directory.empty() ? "." : directory);
    write(LogMark::event, text);
}

void ToolLog::write(LogMark mark, const std::string& text) const
{
    if (sink_)
        sink_(mark, text);
}

int ToolLog::end(int status, const std::string& summary) const
{
    std::string text = "End, status ";
    text += std::to_string(status);
    text += ": ";
    text += summary;
    write(LogMark::event, text);
    return status;
}

}  // namespace veldorin
