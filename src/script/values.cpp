// Person names, node addresses, board references, file items and group lists.
#include "script/values.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/ascii.h"
#include "platform/cp437.h"
#include "records/base_records.h"

namespace veldorin {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A run of 0 to 6 digits; false at a seventh digit.
bool read_digit_run(ScriptScanner& scanner, std::int16_t& value)
{
    std::size_t start = scanner.position;
    while (is_digit(scanner.current())) {
        scanner.advance();
        if (scanner.position - start == 7)
            return false;
    }
    // An empty run succeeds with the value 0. Six digits can exceed 16 bits, so 40000 comes back
    // as -25536, which is why the callers test for values below zero.
    value = read_decimal(std::string_view(scanner.line).substr(start, scanner.position - start));
    return true;
}

}  // namespace

// The sum is kept in unsigned 16 bits, so a large number wraps: 70000 gives 4464. A text without
// digits gives 0, which callers cannot tell from a written zero.
std::int16_t read_decimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint16_t value = 0;
    for (; i < text.size() && is_digit(text[i]); ++i)
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
    if (negative)
        value = static_cast<std::uint16_t>(0u - value);
    return static_cast<std::int16_t>(value);
}

// Collects the name word by word and joins the words with single blanks, so "john   smith ,"
// becomes "JOHN SMITH". On success the scanner stands on the ',' or '@' that ended the name, for
// the caller to go on from there.
bool parse_person_name(ScriptScanner& scanner, NameEntry& entry)
{
    std::string name;
    for (;;) {
        // One character more than the field holds is collected, so that a name that is too long is
        // refused below and not cut.
        while (name.size() < PERSON_NAME_CHARS + 1 && !scanner.at_end() &&
               std::strchr(" \t,@", scanner.current()) == nullptr) {
            name += scanner.current();
            scanner.advance();
        }
        if (name.size() == PERSON_NAME_CHARS + 1)
            return false;
        // The LF is no stop character here, so a name with neither ',' nor '@' behind it runs
        // through the LF to the end of the line and is refused.
        if (scanner.at_end())
            return false;
        scanner.skip_blanks();
        if (scanner.at_end())
            return false;
        if (scanner.current() == ',' || scanner.current() == '@')
            break;
        // The blank counts towards the limit: after 35 characters, one more word is too many.
        name += ' ';
    }
    name = to_upper_ascii(name);
    copy_bounded(entry.name, name, PERSON_NAME_CHARS);
    // Board software stores addressees in code page 437, while a script
    // saved on Linux holds UTF-8: such a name answers to both forms. The
    // form in code page 437 is never longer than the UTF-8 one, so the limit
    // on the name as written bounds both.
    std::optional<std::string> board_form = utf8_to_cp437(name);
    // A name that converts to the same bytes, such as a plain ASCII one, needs no second form, and
    // cp437_name is left as it was.
    if (board_form && *board_form != name)
        copy_bounded(entry.cp437_name, *board_form, PERSON_NAME_CHARS);
    return true;
}

// Each number is taken for the node until the character behind it says otherwise: "2:310/5.1" sets
// zone 2, net 310, node 5 and point 1, while "5" sets the node alone. Parts left out stay 0 in a
// fresh entry for apply_address_defaults. The fields are filled as the text is read, so after a
// refusal some may be set, but address_valid is not.
bool parse_net_address(ScriptScanner& scanner, NameEntry& entry)
{
    scanner.skip_blanks();
    std::int16_t value = 0;
    if (!read_digit_run(scanner, value))
        return false;
    if (scanner.current() == ':') {
        // Only the low eight bits count, so 256 gives zone 0 and is refused.
        auto zone = static_cast<std::uint8_t>(value & 0xFF);
        if (zone == 0)
            return false;
        entry.address.zone = zone;
        scanner.advance();
        if (!read_digit_run(scanner, value))
            return false;
    }
    if (scanner.current() == '/') {
        // A net of 0 is refused because 0 marks a net that was not given; node and point may be 0.
        if (value <= 0)
            return false;
        entry.address.net = value;
        scanner.advance();
        if (!read_digit_run(scanner, value))
            return false;
    }
    if (value < 0)
        return false;
    entry.address.node = value;
    if (scanner.current() == '.') {
        scanner.advance();
        if (!read_digit_run(scanner, value))
            return false;
        if (value < 0)
            return false;
        entry.address.point = value;
    }
    entry.address_valid = 1;
    return true;
}

bool resolve_board(const std::string& reference, const ConfigRecord& config,
                   char (&board_name)[BOARD_NAME_CHARS + 1], std::uint8_t& board_number)
{
    if (!reference.empty() && reference[0] == '#') {
        int n = 0;
        // At most three characters behind the '#' are read: "#12" gives 12, and a bare "#" leaves
        // 0, which the range check refuses.
        for (std::size_t i = 1; i <= 3 && i < reference.size(); ++i) {
            if (!is_digit(reference[i]))
                return false;
            n = n * 10 + (reference[i] - '0');
        }
        if (n < 1 || n > BOARD_COUNT)
            return false;
        // A board without a name in CONFIG.BBS cannot be reached by its number either.
        std::string name = until_nul(config.board_name(n));
        if (name.empty())
            return false;
        copy_bounded(board_name, to_upper_ascii(name), BOARD_NAME_CHARS);
        board_number = static_cast<std::uint8_t>(n);
        return true;
    }
    // The whole board name must open the reference, in any letter case: a board NEWS answers to
    // "newsletter". The lowest board number that fits wins, even when a later board has a longer
    // matching name.
    for (int n = 1; n <= BOARD_COUNT; ++n) {
        std::string name = config.board_name(n);
        // An empty name would match every reference, so it is passed over.
        if (name.empty() || reference.size() < name.size())
            continue;
        bool match = true;
        for (std::size_t i = 0; i < name.size() && match; ++i)
            match = upper_ascii(reference[i]) == upper_ascii(name[i]);
        if (!match)
            continue;
        copy_bounded(board_name, until_nul(name), BOARD_NAME_CHARS);
        board_number = static_cast<std::uint8_t>(n);
        return true;
    }
    return false;
}

// A token holds no blank, so a board whose name contains one can be given here only as "#n".
bool parse_board_item(ScriptScanner& scanner, const ConfigRecord& config, NameEntry& entry)
{
    std::string token = scanner.next_token();
    if (token.empty())
        return false;
    if (!resolve_board(token, config, entry.board_name, entry.board_number))
        return false;
    entry.board_valid = 1;
    return true;
}

namespace {

// A DOS path from the root of a drive ("C:\\EXPORT", "\\EXPORT") lands at the
// root of this file system, which a sysop does not always expect.
bool from_a_drive_root(const std::string& dos_path)
{
    // A drive letter is stepped over first: "C:\EXPORT" starts at the root, "C:EXPORT" does not.
    std::size_t at = dos_path.size() >= 2 && dos_path[1] == ':' ? 2 : 0;
    return at < dos_path.size() && (dos_path[at] == '\\' || dos_path[at] == '/');
}

// Why a file that cannot be created could not: a missing directory is the
// common case.
std::string why_not_created(FileSystem& files, const std::string& local, const IoResult& made)
{
    // The error alone does not tell what is missing, so the directory is looked up; a path without
    // one is checked against ".".
    if (made.error() == ENOENT) {
        const std::string directory = directory_of(local);
        if (!files.status(directory.empty() ? "." : directory).directory)
            return "no such directory";
    }
    return made.reason();
}

}  // namespace

bool parse_file_item(ScriptScanner& scanner, FileSystem& files, DosNames& names, const ProtectedFiles* protect,
                     NameEntry& entry, std::string& why)
{
    std::string token = scanner.next_token();
    if (token.empty()) {
        why = "a FILE item without a path";
        return false;
    }
    // The path is cut to the field's length before it is mapped, so the file checked below is the
    // one that the entry names.
    copy_bounded(entry.file_path, token, FILE_PATH_CHARS);
    std::string path = to_upper_ascii(entry.file_path);
    if (!path.empty() && path.back() == '\\')
        path.pop_back();
    copy_bounded(entry.file_path, path, FILE_PATH_CHARS);

    std::string local = names.map_dos_path(path);
    // Refusals after the token check are worded here, so that each names the local file and, for a
    // path from a drive root, where it was mapped to.
    auto refuse = [&](const std::string& reason) {
        why = about_file(local.empty() ? "." : local, reason);
        if (from_a_drive_root(path))
            why += " (" + path + " is a DOS path that maps to " + absolute_path(local) + ")";
        return false;
    };
    if (local.empty())
        return refuse("the DOS path " + path + " names no file");
    // This has to come before the file is looked up or created, or a protected file could be
    // accepted, or made when it is absent.
    if (protect != nullptr && protect->covers(files, local))
        return refuse("is CONFIG.BBS, a message base file, the script or the journal, which no FILE item may name");
    PathStatus status = files.status(local);
    if (!status.exists) {
        std::unique_ptr<File> created;
        IoResult made = files.create(local, created);
        if (made.ok()) {
            IoResult closed = created->close();
            if (!closed.ok())
                return refuse(closed.reason());
            names.note_created(local);
        } else if (made.error() == EEXIST) {
            // Made meanwhile, by a second run started at the same moment:
            // the file is there as this item needs it.
            status = files.status(local);
            if (!status.exists || !status.regular || !files.may_write(local))
                return refuse(status.exists ? "not a regular file, or not writable" : made.reason());
        } else {
            return refuse(why_not_created(files, local, made));
        }
    } else if (!status.regular) {
        return refuse(status.directory ? "is a directory" : "not a regular file");
    } else if (!status.any_write_bit) {
        // Tested ahead of may_write so that a file with no write bit at all gets its own message.
        return refuse("read-only file");
    } else if (!files.may_write(local)) {
        return refuse("not writable by this user");
    }
    entry.file_system_path = local;
    // Set last, so a refused item never leaves the entry marked as having a file.
    entry.file_valid = 1;
    return true;
}

std::size_t copy_bounded(char* target, std::string_view text, std::size_t n)
{
    std::size_t count = 0;
    while (count < n && count < text.size() && text[count] != '\0') {
        target[count] = text[count];
        ++count;
    }
    target[count] = '\0';
    return count;
}

// Tokens are read until an empty one, which a ',', a ';' or the end of the line yields: "@1 @5,"
// stores 1 and 5 and stops at the comma. An empty list is accepted with a count of 0.
void read_group_list(ScriptContext& context, const char* keyword,
                     std::int16_t (&groups)[MAX_GROUPS], std::int16_t& group_count)
{
    int count = 0;
    for (;;) {
        std::string token = context.scanner.next_token();
        if (token.empty())
            break;
        if (token[0] != '@')
            script_error(context, keyword, "invalid group data!");
        std::int16_t group = read_decimal(std::string_view(token).substr(1));
        // A bare "@" reads as 0 and is refused here.
        if (group < 1 || group > 200)
            script_error(context, keyword, "invalid group data!");
        // The test comes before the store, so an eleventh group never lands behind the array.
        if (count == MAX_GROUPS)
            script_error(context, keyword, "too many groups defined!");
        groups[count++] = group;
    }
    group_count = static_cast<std::int16_t>(count);
    context.scanner.skip_blanks();
}

// A 0 means "not given", since parse_net_address refuses it as a written zone or net. With the own
// address in zone 2 and net 310, an entry for node 5 becomes 2:310/5. Entries added after this
// call are not filled.
void apply_address_defaults(const RunSettings& settings, ScriptTables& tables)
{
    for (int i = 0; i < tables.name_entry_count; ++i) {
        NetAddress& address = tables.name_table[static_cast<std::size_t>(i)].address;
        if (address.zone == 0)
            address.zone = settings.own_zone;
        if (address.net == 0)
            address.net = settings.own_net;
    }
}

}  // namespace veldorin
