// Finding DOS-named files on a file system that tells case apart.
#pragma once

#include <string>

namespace veldorin {

// The entry of `directory` ("" is the current directory) that serves for
// `name`: the entry of exactly that name when there is one, else the first, in
// byte order of the names, that equals it without regard to ASCII case.
// Returns "" when no entry serves.
std::string find_entry(const std::string& directory, const std::string& name);

// The path under which a data file of the board (CONFIG.BBS, MSGHDR.BBS ...)
// is opened: found in the current directory like find_entry, or the name
// itself when nothing serves, so that opening it fails as it should.
std::string board_file_path(const std::string& dos_name);

// Maps a DOS path of a FILE item onto this file system: backslashes become
// '/', a leading drive letter with its colon is dropped, and every component
// is resolved against the entries of its directory (exact name first, then
// without regard to case). Components that do not exist are kept as written.
std::string map_dos_path(const std::string& dos_path);

}  // namespace veldorin
