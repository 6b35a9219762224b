// Telling whether a path names one of the protected files.
#include "script/protected_files.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/dos_names.h"
#include "records/board_files.h"

namespace veldorin {

void ProtectedFiles::add(FileSystem& files, const std::string& path)
{
    PathStatus status = files.status(path);
    if (status.exists)
        identities_.push_back(status.identity);
    paths_.push_back(path);
}

void ProtectedFiles::keep_own_names_in(const std::string& directory)
{
    board_directory_ = directory;
}

bool ProtectedFiles::covers(FileSystem& files, const std::string& path) const
{
    // Only a name of the board's own costs the resolving of directories.
    const std::string upper = board_directory_ ? to_upper_ascii(path.substr(path.rfind('/') + 1)) : std::string();
    if (board_directory_ && is_board_file_name(upper)) {
        if (board_absolute_.empty())
            board_absolute_ = absolute_path(board_directory_->empty() ? "." : *board_directory_);
        const std::string directory = directory_of(path);
        if (absolute_path(directory.empty() ? "." : directory) == board_absolute_)
            return true;
    }
    PathStatus status = files.status(path);
    if (status.exists)
        return std::find(identities_.begin(), identities_.end(), status.identity) != identities_.end();
    // A file that is not there yet can only be one of the protected ones by
    // its path. Resolving paths costs a few calls each, so they are resolved
    // only when a FILE item needs it, and once.
    if (absolute_paths_.empty())
        for (const std::string& protected_path : paths_)
            absolute_paths_.push_back(absolute_path(protected_path));
    return std::find(absolute_paths_.begin(), absolute_paths_.end(), absolute_path(path)) != absolute_paths_.end();
}

}  // namespace veldorin
