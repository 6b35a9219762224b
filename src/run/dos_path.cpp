// DOS file names resolved against directory entries.
#include "run/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

namespace veldorin {

namespace {

// Matches DOS names to the entries really on disk, folding only ASCII letters so the result does
// not depend on the locale. find_entry does the lookup within one directory; board_file_path
// applies it to the current directory, and map_dos_path walks a whole path with it, each resolved
// component becoming part of the directory searched for the next.
bool equal_ignoring_case(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

std::string join(const std::string& directory, const std::string& name)
{
    if (directory.empty())
        return name;
    if (directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

}  // namespace

std::string find_entry(const std::string& directory, const std::string& name)
{
    struct stat status;
    // An exact match skips the directory scan. lstat does not follow links, so a link whose target
    // is gone still counts as an entry.
    if (lstat(join(directory, name).c_str(), &status) == 0)
        return name;
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr)
        return "";
    std::string best;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        std::string candidate = entry->d_name;
        if (!equal_ignoring_case(candidate, name))
            continue;
        // readdir gives no fixed order, so the smallest name is kept. For CONFIG.BBS, "Config.bbs"
        // wins over "config.bbs" because 'C' sorts before 'c'.
        if (!found || candidate < best) {
            best = candidate;
            found = true;
        }
    }
    closedir(dir);
    return found ? best : "";
}

std::string board_file_path(const std::string& dos_name)
{
    std::string found = find_entry("", dos_name);
    return found.empty() ? dos_name : found;
}

std::string map_dos_path(const std::string& dos_path)
{
    std::string path = dos_path;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    // "C:\MAIL\OUT.TXT" becomes "/MAIL/OUT.TXT", while "C:OUT.TXT" becomes "OUT.TXT", relative to
    // the current directory whatever the drive.
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        path.erase(0, 2);

    std::string result = (!path.empty() && path[0] == '/') ? "/" : "";
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        // Empty pieces from leading, doubled or trailing slashes are dropped; a leading slash
        // survives only through `result`.
        if (end > start)
            components.push_back(path.substr(start, end - start));
        start = end + 1;
    }

    bool resolving = true;
    for (std::size_t i = 0; i < components.size(); ++i) {
        std::string component = components[i];
        if (resolving) {
            std::string found = find_entry(result, component);
            if (found.empty())
                resolving = false;  // nothing below a missing entry can exist
            else
                component = found;
        }
        // No slash is put before the first component of a relative path, nor a second one after
        // the root.
        if (!result.empty() && result.back() != '/')
            result += '/';
        result += component;
    }
    return result;
}

}  // namespace veldorin
