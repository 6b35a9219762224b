// The board directory and the lock that a base tool checks and takes.
#include "toolkit/base_access.h"

#include "baseview/board_file.h"
#include "locks/lock_notes.h"
#include "platform/dos_names.h"
#include "platform/file_lock.h"
#include "records/base_records.h"
#include "toolkit/tool_frame.h"

namespace veldorin {

void require_directory(FileSystem& files, const std::string& directory)
{
    if (!directory.empty() && !files.status(directory).directory)
        throw Error(ErrorKind::file, directory + ": no such directory");
}

std::unique_ptr<BaseHold> lock_base(FileSystem& files, const std::string& directory, LockKind kind,
                                    const std::string& program, std::chrono::milliseconds wait,
                                    const StopRequest* stop)
{
    DosNames names(files);
    auto hold = std::make_unique<BaseHold>(files, directory);
    std::string info = names.find_entry(directory, "MSGINFO.BBS");
    OpenMode mode = kind == LockKind::read ? OpenMode::read : OpenMode::update;
    if (info.empty() || !files.open(join_path(directory, info), mode, hold->info).ok())
        return nullptr;
    auto say = [&program](const std::string& line) { ToolFrame::note(program, line); };
    LockOutcome locked =
        hold->lock.take(*hold->info, kind, wait, stop, lock_notes(say, "MSGINFO.BBS", wait, LockWording::tool));
    if (locked == LockOutcome::timed_out) {
        std::string text = lock_timed_out(hold->lock, "MSGINFO.BBS", wait, LockWording::tool);
        const std::string advice = lock_file_advice(hold->lock, LockWording::tool);
        if (!advice.empty())
            text += "; " + advice;
        throw Error(ErrorKind::file, text);
    }
    if (locked == LockOutcome::stopped)
        hold->stopped_by = stop->pending();
    return hold;
}

}  // namespace veldorin
