// The files a FILE item may never name, since appending export text to them
// would damage the board or the run: CONFIG.BBS, the five message base
// files, the script being read, and the files the programs keep in the
// board directory themselves (the journal, a journal set aside, the lock
// file). A FILE item is compared with them by file identity where it exists
// (so another case, a DOS path or a symbolic link does not get round it), by
// absolute path where it does not yet, and with the names of the board's
// files in its directory (is_board_file_name) in any case, since those are
// found in any case.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace veldorin {

class ProtectedFiles {
public:
    // Adds a file by the path it is reached under.
    void add(FileSystem& files, const std::string& path);
    // The board directory ("" the current one), in which the names of the
    // board's files are protected in any case.
    void keep_own_names_in(const std::string& directory);
    bool covers(FileSystem& files, const std::string& path) const;

private:
    std::optional<std::string> board_directory_;
    mutable std::string board_absolute_;
    std::vector<FileIdentity> identities_;
    std::vector<std::string> paths_;
    mutable std::vector<std::string> absolute_paths_;
};

}  // namespace veldorin
