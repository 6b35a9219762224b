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
    paths_.push_back(absolute_path(path));
}

bool ProtectedFiles::covers(FileSystem& files, const std::string& path) const
{
    PathStatus status = files.status(path);
    if (status.exists &&
        std::find(identities_.begin(), identities_.end(), status.identity) != identities_.end())
        return true;
    return std::find(paths_.begin(), paths_.end(), absolute_path(path)) != paths_.end();
}

}  // namespace veldorin
