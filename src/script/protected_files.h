// The files a FILE item may never name, since appending export text to them
// would damage the board or the run: CONFIG.BBS, the five message base
// files, the script being read and the run's journal. A FILE item is
// compared with them by file identity where it exists (so another case, a
// DOS path or a symbolic link does not get round it), by absolute path
// where it does not yet.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace veldorin {

class ProtectedFiles {
public:
    // Adds a file by the path it is reached under.
    void add(FileSystem& files, const std::string& path);
    bool covers(FileSystem& files, const std::string& path) const;

private:
    std::vector<FileIdentity> identities_;
    std::vector<std::string> paths_;
    mutable std::vector<std::string> absolute_paths_;
};

}  // namespace veldorin
