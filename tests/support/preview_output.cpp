// Taking a preview's output apart, and what it should say of a run.
#include "preview_output.h"

#include <map>
#include <algorithm>

#include "bytes.h"

namespace fixture {

namespace fs = std::filesystem;

namespace {

// A text shorter than the piece does not match, and an empty piece matches every text.
// expected_file_lines relies on the latter when the board is the root itself.
bool starts_with(const std::string& text, const std::string& piece)
{
    return text.compare(0, piece.size(), piece) == 0;
}

// Puts a comma wherever the number of digits still to come is a multiple of three: 1234567 gets
// one before the 2 and one before the 5, giving "1,234,567", while 999 gets none.
std::string counted(std::uint64_t value)
{
    // Front to back: g++ 12 at -O3 warns of an overlap in a string insert
    // that cannot have one.
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t at = 0; at < digits.size(); ++at) {
        if (at > 0 && (digits.size() - at) % 3 == 0)
            grouped += ',';
        grouped += digits[at];
    }
    return grouped;
}

// Changes ASCII letters only, so the result does not depend on the locale. It lets words()
// recognise the board's files in whatever case their names are shown.
std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A snapshot's value is "MODE:BYTES".
std::string bytes_of(const std::string& value)
{
    // The first colon ends the mode; later ones belong to the file's bytes and stay.
    return value.substr(value.find(':') + 1);
}

// "5 records appended, 3 rewritten": the counts that are not 0, the noun
// with the first.
std::string phrase(const std::vector<std::pair<std::uint64_t, const char*>>& parts, const char* one,
                   const char* more)
{
    // The first count that is not 0 decides between singular and plural: 1 appended and 4
    // rewritten give "1 record appended, 4 rewritten". With all counts 0 the text is empty, which
    // callers test for.
    std::string text;
    for (const auto& [count, verb] : parts) {
        if (count == 0)
            continue;
        text += text.empty() ? counted(count) + " " + (count == 1 ? one : more) : ", " + counted(count);
        text += std::string(" ") + verb;
    }
    return text;
}

// Describes a change in the largest unit that fits: queue entries, then whole records or blocks,
// then bytes. A unit of 0 marks a file without a known record size, which goes straight to bytes.
std::string words(const std::string& shown, const std::string& old, const std::string& now)
{
    std::size_t unit = 0;
    const char *one = "record", *more = "records";
    const std::string name = upper(shown);
    if (name == "MSGINFO.BBS")
        unit = 406;
    else if (name == "MSGIDX.BBS")
        unit = 3;
    else if (name == "MSGHDR.BBS")
        unit = 187;
    else if (name == "MSGTOIDX.BBS")
        unit = 36;
    else if (name == "MSGTXT.BBS")
        unit = 256, one = "block", more = "blocks";
    // The export queues count in entries added and removed, as multisets
    // of 16-bit positions, while an odd byte at the end stays as it is.
    if ((name == "NETMAIL.BBS" || name == "ECHOMAIL.BBS") && old.size() % 2 == now.size() % 2) {
        // Each entry counts up for the new file and down for the old, so those in both cancel out
        // whatever their order. From 5, 5, 7 to 5, 7, 9 the balance is -1 for 5, 0 for 7 and +1
        // for 9: "1 entry added, 1 removed".
        std::map<std::string, long> balance;
        for (std::size_t at = 0; at + 2 <= now.size(); at += 2)
            ++balance[now.substr(at, 2)];
        for (std::size_t at = 0; at + 2 <= old.size(); at += 2)
            --balance[old.substr(at, 2)];
        std::uint64_t added = 0, removed = 0;
        for (const auto& [entry, count] : balance)
            (count > 0 ? added : removed) += static_cast<std::uint64_t>(count > 0 ? count : -count);
        std::string said = phrase({{added, "added"}, {removed, "removed"}}, "entry", "entries");
        // Nothing is said here when the entries are only reordered or just the odd last byte
        // differs; such a change falls through and is counted in bytes.
        if (!said.empty())
            return said;
    }
    const std::size_t kept = std::min(old.size(), now.size());
    const std::size_t grown = now.size() > old.size() ? now.size() - old.size() : 0;
    const std::size_t cut = old.size() > now.size() ? old.size() - now.size() : 0;
    // Records are counted only if both sizes are whole multiples of the unit. For MSGIDX.BBS
    // growing from 6 to 9 bytes with its second record altered, 3 / 3 is appended and one of the
    // two shared records differs: "1 record appended, 1 rewritten".
    if (unit != 0 && old.size() % unit == 0 && now.size() % unit == 0) {
        std::uint64_t rewritten = 0;
        for (std::size_t at = 0; at < kept; at += unit)
            rewritten += old.compare(at, unit, now, at, unit) != 0;
        return phrase({{grown / unit, "appended"}, {cut / unit, "cut off"}, {rewritten, "rewritten"}}, one, more);
    }
    std::uint64_t changed = 0;
    for (std::size_t at = 0; at < kept; ++at)
        changed += old[at] != now[at];
    return phrase({{grown, "appended"}, {cut, "cut off"}, {changed, "changed"}}, "byte", "bytes");
}

}  // namespace

PreviewOutput split_preview(const std::string& output)
{
    PreviewOutput split;
    // The last head line counts, so a similar line earlier in the console output stays part of the
    // console. The search includes the newline before it, hence the separate test for output that
    // begins with the head and the + 1 that leaves that newline with the console.
    std::size_t head = output.rfind("\n-- Preview: ");
    head = head == std::string::npos ? (starts_with(output, "-- Preview: ") ? 0 : std::string::npos) : head + 1;
    if (head == std::string::npos) {
        split.console = output;
        return split;
    }
    split.complete = true;
    split.console = output.substr(0, head);
    std::size_t start = head;
    bool first = true, messages = false;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        if (first) {
            split.head = line;
            first = false;
        } else if (starts_with(line, "Msg ")) {
            // The first "Msg " line ends the file lines for good: from then on, a line without
            // that prefix belongs to the listing.
            messages = true;
            split.message_lines.push_back(line);
        } else if (messages) {
            split.listed.push_back(line);
        } else {
            split.file_lines.push_back(line);
        }
    }
    return split;
}

// The key of a file of the board directory in a snapshot of `root`.
std::string board_key(const fs::path& root, const fs::path& board, const std::string& name)
{
    // When the board is the root, the relative path is "." and normalising removes it, leaving the
    // bare name. For a board in a subdirectory "b" the key is "b/MSGIDX.BBS", and an empty name
    // gives the prefix "b/".
    return (board.lexically_relative(root) / name).lexically_normal().string();
}

std::vector<std::string> expected_file_lines(const std::map<std::string, std::string>& before,
                                             const std::map<std::string, std::string>& after,
                                             const fs::path& root, const fs::path& board)
{
    std::string within = board_key(root, board, "");
    if (within == ".")
        within.clear();
    // The name a line gives the file of a key.
    auto shown_of = [&](const std::string& key) {
        // Files of the board are shown by their name within it, others by their full path. key_of
        // turns this back by looking for a leading slash, so `root` must be an absolute path.
        return starts_with(key, within) ? key.substr(within.size()) : (root / key).string();
    };
    auto key_of = [&](const std::string& shown) {
        return shown.front() == '/' ? fs::path(shown).lexically_relative(root).string() : within + shown;
    };
    // The union of both trees, so that created and removed files are met as well as changed ones.
    // Keys ending in a slash are directories and get no line.
    std::set<std::string> names;
    for (const auto& tree : {&before, &after})
        for (const auto& [name, value] : *tree)
            if (name.back() != '/')
                names.insert(name);
    std::vector<std::string> lines;
    for (const std::string& name : names) {
        auto old = before.find(name), now = after.find(name);
        std::string shown = shown_of(name);
        if (now == after.end()) {
            lines.push_back(shown + ": removed");
            continue;
        }
        if (old == before.end()) {
            std::string said = words(shown, "", bytes_of(now->second));
            lines.push_back(shown + ": " + (said.empty() ? "empty" : said) + " (a new file)");
            continue;
        }
        // Only the bytes are compared, so a file whose mode alone changed gets no line.
        if (bytes_of(old->second) != bytes_of(now->second))
            lines.push_back(shown + ": " + words(shown, bytes_of(old->second), bytes_of(now->second)));
    }
    // A file removed whose bytes a new one holds was renamed.
    std::set<std::string> paired;
    for (std::string& gone : lines) {
        const std::string name = gone.substr(0, gone.find(": removed"));
        // ": removed" has 9 characters, so this passes only lines that end right after it. Other
        // lines are not removals and are left alone.
        if (gone.size() != name.size() + 9)
            continue;
        const std::string held = bytes_of(before.at(key_of(name)));
        for (std::string& made : lines) {
            const std::string other = made.substr(0, made.find(": "));
            const std::string other_key = key_of(other);
            // The partner must be new in `after`, hold the same bytes and not be taken by another
            // removal. Empty files are never paired, since equal contents prove nothing there.
            if (held.empty() || paired.count(other) || before.count(other_key) || !after.count(other_key) ||
                bytes_of(after.at(other_key)) != held)
                continue;
            paired.insert(other);
            gone += ", renamed " + other;
            made = other + ": " + counted(held.size()) + (held.size() == 1 ? " byte" : " bytes") + " (a new file, " +
                   name + " renamed)";
            break;
        }
    }
    // The pairing rewrites lines, so the order is settled only now, by the finished text.
    std::sort(lines.begin(), lines.end());
    return lines;
}

void PrintTo(const Dispositions& dispositions, std::ostream* out)
{
    *out << "kept {";
    for (int number : dispositions.kept)
        *out << " " << number;
    *out << " } deleted {";
    for (int number : dispositions.deleted)
        *out << " " << number;
    *out << " }";
}

Dispositions dispositions_of_run(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after, const fs::path& root,
                                 const fs::path& board)
{
    Dispositions done;
    // A file absent from a tree reads as empty, which makes the number of positions 0 and leaves
    // both sets empty.
    auto bytes = [&](const std::map<std::string, std::string>& tree, const char* name) {
        auto found = tree.find(board_key(root, board, name));
        return found == tree.end() ? std::string() : bytes_of(found->second);
    };
    const std::string old_index = bytes(before, "MSGIDX.BBS"), old_headers = bytes(before, "MSGHDR.BBS");
    const std::string index = bytes(after, "MSGIDX.BBS"), headers = bytes(after, "MSGHDR.BBS");
    auto at = [](const std::string& file, std::size_t offset) {
        return get16(reinterpret_cast<const unsigned char*>(file.data()) + offset);
    };
    // Messages are matched by position, before against after. Taking the smallest count of whole
    // records keeps every read within all four files, also when one is shorter or ends in a part
    // record.
    const std::size_t positions = std::min({old_index.size() / 3, old_headers.size() / 187, index.size() / 3,
                                            headers.size() / 187});
    for (std::size_t p = 0; p < positions; ++p) {
        const int number = at(old_index, 3 * p);
        const auto old_attr = static_cast<unsigned char>(old_headers[187 * p + 24]);
        const auto attr = static_cast<unsigned char>(headers[187 * p + 24]);
        // Skips index numbers below 1 and headers that had bit 0x01 or 0x80 set before the run, so
        // what is counted below was done by the run itself.
        if (number < 1 || (old_attr & 0x81) != 0)
            continue;
        // The deletion is tested first, so a message both deleted and marked counts as deleted. An
        // attribute going from 0x00 to 0x80 under a live number counts as kept, and a message with
        // neither change goes in neither set. The number comes from the old index, as the new one
        // may hold -1.
        if (at(index, 3 * p) == -1 || (attr & 0x01) != 0)
            done.deleted.insert(number);
        else if ((attr & 0x80) != 0)
            done.kept.insert(number);
    }
    return done;
}

Dispositions dispositions_told(const std::vector<std::string>& message_lines)
{
    Dispositions told;
    for (const std::string& line : message_lines) {
        // Skips the four characters of "Msg " and reads digits up to the first other character. A
        // line without a number there makes stoi throw.
        const int number = std::stoi(line.substr(4));
        auto ends_with = [&](const std::string& tail) {
            return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
        };
        // Only the end of the line decides, and a line with neither ending adds its number to
        // neither set.
        if (ends_with("; original deleted"))
            told.deleted.insert(number);
        else if (ends_with("; original kept, marked forwarded"))
            told.kept.insert(number);
    }
    return told;
}

}  // namespace fixture
