// Finding DOS-named files on a file system that tells case apart. The board
// software and the scripts name files in DOS fashion (CONFIG.BBS,
// C:\EXPORT\MAIL.TXT); on Linux the file may stand under any case.
//
// A name is looked for under its exact spelling first, then among the
// directory's entries without regard to ASCII case, the first in byte order
// of the names winning. Each directory is listed at most once per DosNames
// object; files created through note_created() join the listing kept.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace veldorin {

class DosNames {
public:
    explicit DosNames(FileSystem& files) : files_(files) {}

    // The entry of `directory` ("" is the current one) that serves for
    // `name`, or "" when none does.
    std::string find_entry(const std::string& directory, const std::string& name);

    // The path under which a data file of the board (CONFIG.BBS, MSGHDR.BBS
    // ...) is opened: found in the current directory, or the name itself
    // when nothing serves, so that opening it fails as it should.
    std::string board_file_path(const std::string& dos_name);

    // A DOS path of a FILE item on this file system: backslashes become '/',
    // a leading drive letter with its colon is dropped, and each component is
    // resolved against its directory; components that do not exist, and all
    // below them, are kept as written.
    std::string map_dos_path(const std::string& dos_path);

    // A file was made at `path`: later lookups in its directory find it.
    void note_created(const std::string& path);
    // Entries were removed or renamed (a journal rolled back or set aside):
    // later lookups list the directories again.
    void forget_listings() noexcept;

private:
    // Per directory, compactly, since a directory may hold tens of thousands
    // of files: every name, each ended by a NUL, and for each a hash of its
    // upper-case form with where the name begins, ordered by hash.
    struct Listing {
        std::string names;
        std::vector<std::pair<std::uint64_t, std::uint32_t>> by_hash;
        // Files made since the directory was read: few, looked at one by one.
        std::vector<std::string> made;
        void add(std::string_view name);
        // The first name in byte order that equals `name` without regard to
        // ASCII case; "" when none does.
        std::string find(std::string_view name) const;
    };
    const Listing* listing_of(const std::string& directory);

    FileSystem& files_;
    std::map<std::string, Listing> listings_;
    std::map<std::string, bool> unreadable_;
};

// `name` in `directory`, with a '/' between them when needed.
std::string join_path(const std::string& directory, const std::string& name);

// The directory a path lies in, as join_path takes it: "" for the current
// one, "/" for the root.
std::string directory_of(const std::string& path);

// The path made absolute, with ".", ".." and symbolic links of the part that
// exists resolved; only made absolute when the system cannot resolve it (a
// path too long), and as given when not even that can be had.
std::string absolute_path(const std::string& path);

// A line for the sysop about a file: "/home/bbs/MSGHDR.BBS: REASON".
std::string about_file(const std::string& path, const std::string& reason);

// A path as a shell command line takes it: as it is when it holds nothing a
// shell reads otherwise, else in single quotes. For commands a line tells
// the sysop to type.
std::string shell_word(const std::string& path);

// The line of every program for a board file that `directory` ("" the
// current one) holds under no case: its full path, and where it was looked
// for in any case, as
//
//     /srv/bbs/MSGINFO.BBS: file is missing (looked for MSGINFO.BBS in any case in /srv/bbs)
std::string missing_file_line(const std::string& directory, const std::string& dos_name);

// Why a board file named by its DOS name could not be opened: when it is not
// there in any case, missing_file_line(); else the system's reason.
std::string why_not_opened(const std::string& dos_name, const std::string& path, const IoResult& result);

}  // namespace veldorin
