#include "toolkit/tool_log.h"

#include <utility>

#include "platform/dos_names.h"
#include "platform/version.h"
#include "records/board_files.h"

namespace veldorin {

ToolLog::ToolLog(EventLog* log, bool quiet, const std::string& program, const std::string& directory)
    : log_(quiet ? nullptr : log)
{
    if (log_ != nullptr)
        log_->guard([&directory] { return LogGuard{directory, is_board_file_name, {}}; });
    std::string text = "Begin, ";
    text += program;
    text += " " VELDORIN_VERSION " in ";
    text += absolute_path(directory.empty() ? "." : directory);
    write(LogMark::event, text);
}

void ToolLog::write(LogMark mark, const std::string& text) const
{
    if (log_ != nullptr)
        log_->write(mark, text);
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
