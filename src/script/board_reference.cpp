// Boards named in the script.
#include "script/board_reference.h"

#include "platform/ascii.h"
#include "records/base_records.h"
#include "script/decimal.h"

namespace veldorin {

namespace {

bool fail(ReadNotes* notes, const std::string& why)
{
    if (notes != nullptr)
        notes->failed = why;
    return false;
}

// Why no board's name fits `reference`: a board whose name begins with it
// is named, as the sysop may have meant that one (a name with a blank in it
// can be named only by its number).
std::string no_board_named(const std::string& reference, const ConfigRecord& config)
{
    std::string why = "no board in CONFIG.BBS is named " + quote_text(reference);
    for (int n = 1; n <= BOARD_COUNT; ++n) {
        std::string name = until_nul(config.board_name(n));
        if (name.size() <= reference.size() ||
            !equal_ignoring_case(std::string_view(name).substr(0, reference.size()), reference))
            continue;
        why += " (board #" + std::to_string(n) + " is " + quote_text(name) + ", which #" + std::to_string(n) + " names)";
        break;
    }
    return why;
}

}  // namespace

bool resolve_board(const std::string& reference, const ConfigRecord& config,
                   std::string& board_name, std::uint8_t& board_number, ReadNotes* notes)
{
    if (!reference.empty() && reference[0] == '#') {
        // Digits behind the third are not read: #1234 is board 123.
        const bool cut = reference.size() > 4 && is_digit(reference[1]) && is_digit(reference[2]) &&
                         is_digit(reference[3]) && is_digit(reference[4]);
        constexpr const char* THREE_DIGITS = "only the first three digits of a board number are read";
        const std::string why_cut = cut ? std::string("; ") + THREE_DIGITS : std::string();
        int n = 0;
        for (std::size_t i = 1; i <= 3 && i < reference.size(); ++i) {
            if (!is_digit(reference[i]))
                return fail(notes, quote_text(reference) + " is not a board number (#1 to #200)");
            n = n * 10 + (reference[i] - '0');
        }
        if (n < 1 || n > BOARD_COUNT)
            return fail(notes, quote_text(reference) + " is not a board number (#1 to #200)" + why_cut);
        std::string name = until_nul(config.board_name(n));
        if (name.empty())
            return fail(notes, quote_text(reference) + ": board " + std::to_string(n) + " is not set up in CONFIG.BBS" +
                                   why_cut);
        copy_bounded(board_name, to_upper_ascii(name), BOARD_NAME_CHARS);
        board_number = static_cast<std::uint8_t>(n);
        if (notes != nullptr && cut)
            notes->wrapped.push_back(reference.substr(0, reference.find_first_not_of("0123456789", 1)) +
                                     " is read as board #" + std::to_string(n) + " (" + THREE_DIGITS + ")");
        return true;
    }
    for (int n = 1; n <= BOARD_COUNT; ++n) {
        std::string name = config.board_name(n);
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
    return fail(notes, no_board_named(reference, config));
}

bool parse_board_item(ScriptScanner& scanner, const ConfigRecord& config, NameEntry& entry, ReadNotes* notes)
{
    std::string token = scanner.next_token();
    if (token.empty())
        return fail(notes, "no board follows BOARD");
    if (!resolve_board(token, config, entry.board_name, entry.board_number, notes))
        return false;
    entry.board_valid = true;
    return true;
}

}  // namespace veldorin
