// Boards named in the script.
#include "script/board_reference.h"

#include "platform/ascii.h"
#include "records/base_records.h"
#include "script/decimal.h"

namespace veldorin {

bool resolve_board(const std::string& reference, const ConfigRecord& config,
                   std::string& board_name, std::uint8_t& board_number)
{
    if (!reference.empty() && reference[0] == '#') {
        int n = 0;
        for (std::size_t i = 1; i <= 3 && i < reference.size(); ++i) {
            if (!is_digit(reference[i]))
                return false;
            n = n * 10 + (reference[i] - '0');
        }
        if (n < 1 || n > BOARD_COUNT)
            return false;
        std::string name = until_nul(config.board_name(n));
        if (name.empty())
            return false;
        copy_bounded(board_name, to_upper_ascii(name), BOARD_NAME_CHARS);
        board_number = static_cast<std::uint8_t>(n);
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
    return false;
}

bool parse_board_item(ScriptScanner& scanner, const ConfigRecord& config, NameEntry& entry)
{
    std::string token = scanner.next_token();
    if (token.empty())
        return false;
    if (!resolve_board(token, config, entry.board_name, entry.board_number))
        return false;
    entry.board_valid = true;
    return true;
}

}  // namespace veldorin
