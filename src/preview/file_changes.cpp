// What a run on the overlay changed of each file, in words.
#include "preview/file_changes.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "platform/ascii.h"
#include "platform/whole_file.h"
#include "records/base_records.h"
#include "records/export_queue.h"

namespace veldorin::preview {

namespace {

// The board software's lists of unsent mail beside the base: 16-bit header
// positions, one an entry.
constexpr std::uint64_t QUEUE_ENTRY_SIZE = 2;  // a 16-bit header position
// A rename is told by the bytes; a file larger than this is not read for it
// (the programs rename only journals, far smaller).
constexpr std::uint64_t RENAME_COMPARED_BYTES = 1 << 20;

std::string plural(std::uint64_t count, const char* one, const char* more)
{
    return counted(count) + " " + (count == 1 ? one : more);
}

// How one kind of file is counted.
struct Unit {
    std::uint64_t size;
    const char* one;
    const char* more;
};

// The unit of a file by its name, where the board directory holds it.
std::optional<Unit> unit_of(const std::string& shown)
{
    if (shown.find('/') != std::string::npos)
        return std::nullopt;
    for (int file = 0; file < BASE_FILE_COUNT; ++file)
        if (equal_ignoring_case(shown, BASE_FILE_NAMES[file]))
            return file == MSGTXT ? Unit{MSGTXT_BLOCK_SIZE, "block", "blocks"}
                                  : Unit{BASE_RECORD_SIZES[file], "record", "records"};
    return std::nullopt;
}

bool is_queue(const std::string& shown)
{
    for (const char* name : EXPORT_QUEUE_NAMES)
        if (equal_ignoring_case(shown, name))
            return true;
    return false;
}

// The pieces of a description, the first with its noun: "5 records
// appended, 3 rewritten".
class Phrase {
public:
    Phrase(const char* one, const char* more) : one_(one), more_(more) {}
    void add(std::uint64_t count, const char* verb)
    {
        if (count == 0)
            return;
        text_ += text_.empty() ? plural(count, one_, more_) : ", " + counted(count);
        text_ += std::string(" ") + verb;
    }
    const std::string& text() const { return text_; }

private:
    const char* one_;
    const char* more_;
    std::string text_;
};

// Units counted by their index: those that the differing bytes reach below
// `limit`, the end of the part that stood before and stands after.
std::uint64_t units_touched(const std::vector<ByteRange>& differing, std::uint64_t unit, std::uint64_t limit)
{
    std::uint64_t count = 0;
    std::optional<std::uint64_t> last;
    for (const ByteRange& range : differing) {
        if (range.offset >= limit)
            break;
        const std::uint64_t end = std::min(limit, range.offset + range.length);
        std::uint64_t first = range.offset / unit;
        if (last && first <= *last)
            first = *last + 1;
        const std::uint64_t final_unit = (end - 1) / unit;
        if (final_unit >= first) {
            count += final_unit - first + 1;
            last = final_unit;
        }
    }
    return count;
}

std::string in_units(const OverlayChange& change, const Unit& unit)
{
    const std::uint64_t before = change.size_before, after = change.size_after;
    Phrase phrase(unit.one, unit.more);
    phrase.add(after > before ? (after - before) / unit.size : 0, "appended");
    phrase.add(before > after ? (before - after) / unit.size : 0, "cut off");
    phrase.add(units_touched(change.differing, unit.size, std::min(before, after)), "rewritten");
    return phrase.text();
}

std::string in_bytes(const OverlayChange& change)
{
    const std::uint64_t before = change.size_before, after = change.size_after;
    const std::uint64_t kept = std::min(before, after);
    std::uint64_t changed = 0;
    for (const ByteRange& range : change.differing)
        if (range.offset < kept)
            changed += std::min(kept, range.offset + range.length) - range.offset;
    Phrase phrase("byte", "bytes");
    phrase.add(after > before ? after - before : 0, "appended");
    phrase.add(before > after ? before - after : 0, "cut off");
    phrase.add(changed, "changed");
    return phrase.text();
}

std::optional<std::string> whole(FileSystem& files, const std::string& path)
{
    std::unique_ptr<File> file;
    std::string bytes;
    if (!files.open(path, OpenMode::read, file).ok() || !read_whole_file(*file, bytes).ok())
        return std::nullopt;
    return bytes;
}

// The entries added and removed, as multisets of header positions; nothing
// when an entry moved without being added or removed, which bytes tell.
std::string in_entries(const OverlayChange& change, FileSystem& real, FileSystem& overlay)
{
    std::optional<std::string> before = change.created ? std::string() : whole(real, change.path);
    std::optional<std::string> after = whole(overlay, change.path);
    // An odd byte at the end is part of no entry; a change of it is one of
    // bytes.
    if (!before || !after || before->size() % QUEUE_ENTRY_SIZE != after->size() % QUEUE_ENTRY_SIZE)
        return "";
    std::map<std::string, long> balance;
    for (std::size_t at = 0; at + QUEUE_ENTRY_SIZE <= after->size(); at += QUEUE_ENTRY_SIZE)
        ++balance[after->substr(at, QUEUE_ENTRY_SIZE)];
    for (std::size_t at = 0; at + QUEUE_ENTRY_SIZE <= before->size(); at += QUEUE_ENTRY_SIZE)
        --balance[before->substr(at, QUEUE_ENTRY_SIZE)];
    std::uint64_t added = 0, removed = 0;
    for (const auto& [entry, count] : balance)
        (count > 0 ? added : removed) += static_cast<std::uint64_t>(count > 0 ? count : -count);
    Phrase phrase("entry", "entries");
    phrase.add(added, "added");
    phrase.add(removed, "removed");
    return phrase.text();
}

std::string described(const OverlayChange& change, const std::string& shown, FileSystem& real, FileSystem& overlay)
{
    if (change.removed)
        return "removed";
    std::string words;
    if (is_queue(shown))
        words = in_entries(change, real, overlay);
    std::optional<Unit> unit = unit_of(shown);
    if (words.empty() && unit && change.size_before % unit->size == 0 && change.size_after % unit->size == 0)
        words = in_units(change, *unit);
    if (words.empty())
        words = in_bytes(change);
    if (change.created)
        return (words.empty() ? "empty" : words) + " (a new file)";
    return words;
}

}  // namespace

std::string counted(std::uint64_t value)
{
    // Built front to back: an insert into the string would do as well, but
    // g++ 12 at -O3 warns of an overlap it cannot have.
    const std::string digits = std::to_string(value);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (std::size_t at = 0; at < digits.size(); ++at) {
        if (at > 0 && (digits.size() - at) % 3 == 0)
            grouped += ',';
        grouped += digits[at];
    }
    return grouped;
}

std::string shown_path(const std::string& path, const std::string& board_directory)
{
    namespace fs = std::filesystem;
    if (board_directory.empty())
        return fs::path(path).lexically_normal().string();
    fs::path absolute = fs::path(path).is_absolute() ? fs::path(path) : fs::path(board_directory) / path;
    std::string normal = absolute.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    std::string within = fs::path(board_directory).lexically_normal().string();
    while (within.size() > 1 && within.back() == '/')
        within.pop_back();
    if (within != "/" && normal.size() > within.size() && normal.compare(0, within.size(), within) == 0 &&
        normal[within.size()] == '/')
        return normal.substr(within.size() + 1);
    if (within == "/" && normal.size() > 1)
        return normal.substr(1);
    return normal;
}

std::vector<std::string> describe_changes(const std::vector<OverlayChange>& changes, FileSystem& real,
                                          FileSystem& overlay, const std::string& board_directory)
{
    std::vector<std::string> shown;
    for (const OverlayChange& change : changes)
        shown.push_back(shown_path(change.path, board_directory));
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < changes.size(); ++i)
        lines.push_back(shown[i] + ": " + described(changes[i], shown[i], real, overlay));
    // A file removed whose bytes a new one holds was renamed, as a journal
    // set aside is: each line says so.
    std::vector<bool> paired(changes.size(), false);
    for (std::size_t gone = 0; gone < changes.size(); ++gone) {
        const OverlayChange& old = changes[gone];
        if (!old.removed || old.size_before == 0 || old.size_before > RENAME_COMPARED_BYTES)
            continue;
        std::optional<std::string> held;
        for (std::size_t made = 0; made < changes.size(); ++made) {
            const OverlayChange& now = changes[made];
            if (paired[made] || !now.created || now.size_after != old.size_before)
                continue;
            if (!held && !(held = whole(real, old.path)))
                break;
            if (whole(overlay, now.path) != held)
                continue;
            paired[made] = true;
            lines[gone] += ", renamed " + shown[made];
            lines[made] = shown[made] + ": " + plural(now.size_after, "byte", "bytes") + " (a new file, " +
                          shown[gone] + " renamed)";
            break;
        }
    }
    // By the names shown: the overlay knows a file by the first path that
    // reached it, which may be absolute for a file of the board directory.
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace veldorin::preview
