// Command-line options of veldorin-repair: parsing in the GNU manner and the usage text.
#include "repair/options.h"

#include <string_view>
#include <utility>

#include "toolkit/command_line.h"

namespace veldorin::repair {

Options parse_options(int argc, const char* const* argv)
{
    Options options;
    bool operand_seen = false;
    const Request asked = read_command_line(
        argc, argv,
        [&](std::string_view arg, const NextArgument& next) {
            if (arg == "--dry-run") {
                options.dry_run = true;
                return true;
            }
            for (auto [name, value] : {std::pair{"--apply-journal", &options.apply_journal},
                                       std::pair{"--discard-journal", &options.discard_journal}}) {
                if (arg != name)
                    continue;
                *value = std::string(next(arg));
                if (value->empty())
                    usage_error(std::string("the journal of ") + name + " is empty");
                return true;
            }
            if (arg == "--salvage") {
                options.salvage = true;
                return true;
            }
            return false;
        },
        [&](std::string_view arg) { take_directory_operand(arg, options.directory, operand_seen); });
    if (asked != Request::run)
        options.mode = asked == Request::help ? Mode::help : Mode::version;
    else if (!options.apply_journal.empty() && !options.discard_journal.empty())
        usage_error("--apply-journal and --discard-journal cannot be combined");
    return options;
}

std::string usage_text()
{
    return "Usage: veldorin-repair [OPTION]... [DIRECTORY]\n"
           "Bring the QuickBBS message base in DIRECTORY (default: the current directory)\n"
           "back in step: index the messages that an interrupted run appended, cut off\n"
           "part records, mark the index records of deleted headers, rewrite addressee\n"
           "records and recount MSGINFO.BBS. No message is renumbered, and none is\n"
           "deleted but by --salvage.\n"
           "\n"
           "  --dry-run         print the changes, write nothing\n"
           "  --apply-journal FILE\n"
           "                    roll back the journal FILE that every run stops for,\n"
           "                    vouching for it, then remove it; nothing else is repaired\n"
           "  --discard-journal FILE\n"
           "                    remove the journal FILE without rolling it back, then\n"
           "                    repair (a message its run had in hand may be forwarded again)\n"
           "                    (FILE of either: the board's VELDORIN.JNL, or one set aside,\n"
           "                    VELDORIN.J01 to VELDORIN.J99, in DIRECTORY)\n"
           "  --salvage         also mend a MSGHDR.BBS another program cut short: complete\n"
           "                    its last header, drop the index records no header stands\n"
           "                    behind\n"
           "  -h, --help        show this help and exit\n"
           "      --version     show the version and exit\n"
           "\n"
           "Exit status: 0 nothing to repair (with --apply-journal: nothing to put back);\n"
           "1 repaired, or the journal rolled back (with --dry-run: would be);\n"
           "2 wrong usage, or a base file missing, too short, unreadable or unwritable;\n"
           "3 a damage that cannot be repaired (named on a damage line), a journal that\n"
           "every run stops for, or one that cannot be applied;\n"
           "128+N stopped by signal N (130 Ctrl-C, 143 SIGTERM): nothing repaired, or\n"
           "repaired whole, as standard error says.\n"
           "\n"
           "See veldorin-repair(1) for the rules and the output format.\n";
}

}  // namespace veldorin::repair
