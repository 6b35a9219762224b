// Command-line options of veldorin-repair: parsing in the GNU manner and the usage text.
#include "repair/options.h"

#include <string_view>

#include "toolkit/command_line.h"

namespace veldorin::repair {

Options parse_options(int argc, const char* const* argv)
{
    Options options;
    bool operand_seen = false;
    const Request asked = read_command_line(
        argc, argv,
        [&](std::string_view arg, const NextArgument&) {
            if (arg != "--dry-run")
                return false;
            options.dry_run = true;
            return true;
        },
        [&](std::string_view arg) { take_directory_operand(arg, options.directory, operand_seen); });
    if (asked != Request::run)
        options.mode = asked == Request::help ? Mode::help : Mode::version;
    return options;
}

std::string usage_text()
{
    return "Usage: veldorin-repair [--dry-run] [DIRECTORY]\n"
           "Bring the QuickBBS message base in DIRECTORY (default: the current directory)\n"
           "back in step: index the messages that an interrupted run appended, cut off\n"
           "part records, mark the index records of deleted headers, rewrite addressee\n"
           "records and recount MSGINFO.BBS. No message is deleted or renumbered.\n"
           "\n"
           "  --dry-run         print the changes, write nothing\n"
           "  -h, --help        show this help and exit\n"
           "      --version     show the version and exit\n"
           "\n"
           "Exit status: 0 nothing to repair; 1 repaired (with --dry-run: would repair);\n"
           "2 wrong usage, or a base file missing, too short, unreadable or unwritable;\n"
           "3 a damage that cannot be repaired (named on a damage line);\n"
           "128+N stopped by signal N (130 Ctrl-C, 143 SIGTERM): nothing repaired, or\n"
           "repaired whole, as standard error says.\n"
           "\n"
           "See veldorin-repair(1) for the rules and the output format.\n";
}

}  // namespace veldorin::repair
