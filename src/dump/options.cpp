// Command-line options of veldorin-dump: parsing in the GNU manner and the usage text.
#include "dump/options.h"

#include <string_view>
#include <vector>

#include "records/base_records.h"
#include "toolkit/command_line.h"

namespace veldorin::dump {


namespace {

// Turns the command line into an Options value or throws UsageError. toolkit::read_command_line
// walks the arguments and hands them to two callbacks, one for this tool's own options and one for
// the directory. Values are checked as they are met, by set_board, set_number or read_count,
// whereas the rule on what --check may be combined with waits until the whole line has been read.
// Whether a position or a number exists in the base is not tested here.
bool all_digits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A decimal count without sign; ten digits are more than any base holds.
std::size_t read_count(std::string_view text, const std::string& option)
{
    if (!all_digits(text) || text.size() > 9)
        usage_error("invalid " + option + " value '" + std::string(text) + "'");
    std::size_t value = 0;
    for (char c : text)
        value = value * 10 + static_cast<std::size_t>(c - '0');
    return value;
}

void set_board(Options& options, std::string_view value)
{
    if (value.empty())
        usage_error("invalid --board value ''");
    std::string_view digits = value.front() == '#' ? value.substr(1) : value;
    if (all_digits(digits)) {
        std::size_t number = digits.size() > 3 ? 0 : read_count(digits, "--board");
        if (!board_in_range(static_cast<int>(number)))
            usage_error("board number '" + std::string(value) + "' is not 1 to 200");
        options.board_number = static_cast<int>(number);
        options.board_name.reset();
    } else if (value.front() == '#') {
        usage_error("invalid --board value '" + std::string(value) + "'");
    } else {
        options.board_name = std::string(value);
        options.board_number.reset();
    }
}

void set_number(Options& options, std::string_view value)
{
    std::size_t number = read_count(value, "--number");
    if (number < 1 || number > 32767)
        usage_error("message number '" + std::string(value) + "' is not 1 to 32767");
    options.number = static_cast<std::int16_t>(number);
}

}  // namespace

Options parse_options(int argc, const char* const* argv)
{
    Options options;
    bool check = false;
    bool operand_seen = false;
    const Request asked = read_command_line(
        argc, argv,
        [&](std::string_view arg, const NextArgument& next) {
            if (arg == "--check") {
                check = true;
                return true;
            }
            if (arg == "--text") {
                options.text = true;
                return true;
            }
            // Options with a value: --name=value or --name value.
            const std::string_view name = arg.substr(0, arg.find('='));
            if (name != "--board" && name != "--message" && name != "--number")
                return false;
            const std::string_view value = name.size() < arg.size() ? arg.substr(name.size() + 1) : next(name);
            if (name == "--board")
                set_board(options, value);
            else if (name == "--number")
                set_number(options, value);
            else
                options.position = read_count(value, "--message");
            return true;
        },
        [&](std::string_view arg) { take_directory_operand(arg, options.directory, operand_seen); });
    if (asked != Request::run) {
        options.mode = asked == Request::help ? Mode::help : Mode::version;
        return options;
    }
    if (check) {
        if (options.text || options.board_number || options.board_name || options.position || options.number)
            usage_error("--check cannot be combined with --text, --board, --message or --number");
        options.mode = Mode::check;
    }
    return options;
}

std::string usage_text()
{
    // The ranges quoted here repeat the limits in set_board and set_number and must be changed
    // together with them.
    return "Usage: veldorin-dump [OPTION]... [DIRECTORY]\n"
           "Show or check the QuickBBS message base in DIRECTORY (default: the current\n"
           "directory). The base is only read, never written.\n"
           "\n"
           "  --text            show each message's text as well\n"
           "  --board N|NAME    list only the messages on board N (1 to 200) or on the\n"
           "                    board of that name in CONFIG.BBS (case ignored)\n"
           "  --message POS     list only the message at index position POS (from 0)\n"
           "  --number N        list only the messages numbered N (1 to 32767) in their\n"
           "                    index record or header\n"
           "  --check           check the base and list each problem found\n"
           "  -h, --help        show this help and exit\n"
           "      --version     show the version and exit\n"
           "\n"
           "Exit status: 0 listed, or base consistent; 1 base inconsistent (--check);\n"
           "2 wrong usage, or a file missing, too short or unreadable.\n"
           "\n"
           "See veldorin-dump(1) for the output format.\n";
}

}  // namespace veldorin::dump
