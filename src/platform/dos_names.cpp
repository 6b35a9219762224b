// DOS file names resolved against directory entries.
#include "platform/dos_names.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/ascii.h"

namespace veldorin {

std::string join_path(const std::string& directory, const std::string& name)
{
    if (directory.empty())
        return name;
    if (directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

std::string directory_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    // A slash at position 0 is kept: "/X" gives "/", since "" would mean the current directory.
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string absolute_path(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return path;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    // A path too long for the system to resolve is shown from the root all
    // the same, as it was written.
    return error ? absolute.lexically_normal().string() : resolved.string();
}

std::string about_file(const std::string& path, const std::string& reason)
{
    return absolute_path(path) + ": " + reason;
}

std::string shell_word(const std::string& path)
{
    bool plain = !path.empty();
    for (char c : path)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
              c == '_' || c == '-' || c == '+' || c == ',' || c == ':' || c == '@' || c == '%'))
            plain = false;
    if (plain)
        return path;
    std::string quoted = "'";
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string missing_file_line(const std::string& directory, const std::string& dos_name)
{
    const std::string where = absolute_path(directory.empty() ? "." : directory);
    return join_path(where, dos_name) + ": file is missing (looked for " + dos_name + " in any case in " + where +
           ")";
}

std::string why_not_opened(const std::string& dos_name, const std::string& path, const IoResult& result)
{
    if (result.error() == ENOENT && path == dos_name)
        return missing_file_line("", dos_name);
    return about_file(path, result.reason());
}

namespace {

// 64-bit FNV-1a over the upper-cased bytes, so names that differ only in ASCII case share a hash.
std::uint64_t upper_hash(std::string_view name)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : name)
        hash = (hash ^ static_cast<unsigned char>(upper_ascii(c))) * 0x100000001b3ULL;
    return hash;
}

}  // namespace

void DosNames::Listing::add(std::string_view name)
{
    // An offset stays good when the buffer grows and moves, as a pointer into it would not. The
    // NUL added below ends the name for find.
    auto offset = static_cast<std::uint32_t>(names.size());
    names.append(name);
    names += '\0';
    by_hash.emplace_back(upper_hash(name), offset);
}

std::string DosNames::Listing::find(std::string_view name) const
{
    const std::uint64_t hash = upper_hash(name);
    // Offset 0 sorts before every other offset of the same hash, so this lands on the first
    // candidate. It needs by_hash sorted, which listing_of sees to.
    auto first = std::lower_bound(by_hash.begin(), by_hash.end(), std::make_pair(hash, std::uint32_t{0}));
    std::string_view best;
    for (auto it = first; it != by_hash.end() && it->first == hash; ++it) {
        std::string_view candidate(names.c_str() + it->second);
        // Different names can share a hash, so the names themselves are compared. Among several
        // matches the bytewise smallest wins, whatever the directory's order: "README" before
        // "Readme".
        if (equal_ignoring_case(candidate, name) && (best.empty() || candidate < best))
            best = candidate;
    }
    for (const std::string& candidate : made)
        if (equal_ignoring_case(candidate, name) && (best.empty() || std::string_view(candidate) < best))
            best = candidate;
    return std::string(best);
}

// Each directory is listed at most once, and a failed listing is remembered too. Entries created
// later are known only through note_created.
const DosNames::Listing* DosNames::listing_of(const std::string& directory)
{
    auto found = listings_.find(directory);
    if (found != listings_.end())
        return &found->second;
    if (unreadable_.count(directory) != 0)
        return nullptr;
    Listing listing;
    if (!files_.list_directory(directory, [&](std::string_view name) { listing.add(name); }).ok()) {
        unreadable_[directory] = true;
        return nullptr;
    }
    std::sort(listing.by_hash.begin(), listing.by_hash.end());
    return &listings_.emplace(directory, std::move(listing)).first->second;
}

std::string DosNames::find_entry(const std::string& directory, const std::string& name)
{
    // The exact spelling wins over any other case and needs no listing.
    if (files_.entry_exists(join_path(directory, name)))
        return name;
    const Listing* listing = listing_of(directory);
    if (listing == nullptr)
        return "";
    return listing->find(name);
}

void DosNames::forget_listings() noexcept
{
    listings_.clear();
    unreadable_.clear();
}

void DosNames::note_created(const std::string& path)
{
    const std::string directory = directory_of(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    // Without a cached listing there is nothing to update: a later one reads the new entry from
    // the directory itself. The name goes into made, which find scans in full, so by_hash stays
    // sorted.
    auto found = listings_.find(directory);
    if (found == listings_.end())
        return;
    found->second.made.push_back(name);
}

std::string DosNames::board_file_path(const std::string& dos_name)
{
    std::string found = find_entry("", dos_name);
    return found.empty() ? dos_name : found;
}

// With /bbs on disk but nothing like "new" in it, "C:\BBS\New\A.TXT" loses its drive, "BBS"
// becomes "bbs", and the rest stays as written: "/bbs/New/A.TXT".
std::string DosNames::map_dos_path(const std::string& dos_path)
{
    std::string path = dos_path;
    for (char& c : path)
        if (c == '\\')
            c = '/';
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
        // Doubled and trailing slashes give empty components, which are dropped.
        if (end > start)
            components.push_back(path.substr(start, end - start));
        start = end + 1;
    }

    bool resolving = true;
    for (const std::string& written : components) {
        std::string component = written;
        if (resolving) {
            std::string found = find_entry(result, component);
            if (found.empty())
                resolving = false;  // nothing below a missing entry can exist
            else
                component = found;
        }
        // No slash is put before the first component of a relative path or after the root's own.
        if (!result.empty() && result.back() != '/')
            result += '/';
        result += component;
    }
    return result;
}

}  // namespace veldorin
