// Telling whether a path names one of the protected files.
#include "script/protected_files.h"

#include <algorithm>

#include "platform/dos_names.h"

namespace veldorin {

void ProtectedFiles::add(FileSystem& files, const std::string& path)
{
    PathStatus status = files.status(path);
    if (status.exists)
        identities_.push_back(status.identity);
    paths_.push_back(path);
}

bool ProtectedFiles::covers(FileSystem& files, const std::string& path) const
{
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
