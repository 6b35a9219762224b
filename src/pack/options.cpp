// Command-line options of veldorin-pack: parsing in the GNU manner and the usage text.
#include "pack/options.h"

#include <string_view>

#include "toolkit/command_line.h"

namespace veldorin::pack {

Options parse_options(int argc, const char* const* argv)
{
    Options options;
    bool operand_seen = false;
    const Request asked = read_command_line(
        argc, argv,
        [&](std::string_view arg, const NextArgument&) {
            if (arg == "--dry-run")
                options.dry_run = true;
            else if (arg == "--renumber")
                options.renumber = true;
            else
                return false;
            return true;
        },
        [&](std::string_view arg) { take_directory_operand(arg, options.directory, operand_seen); });
    if (asked != Request::run)
        options.mode = asked == Request::help ? Mode::help : Mode::version;
    return options;
}

std::string usage_text()
{
    return "Usage: veldorin-pack [--dry-run] [--renumber] [DIRECTORY]\n"
           "Give back the space of the deleted messages of the QuickBBS message base in\n"
           "DIRECTORY (default: the current directory): remove their index, header and\n"
           "addressee records and their text, move the other texts up, and map the export\n"
           "queues NETMAIL.BBS and ECHOMAIL.BBS to the new positions. Crash-safe: the base\n"
           "is packed whole or left as it was.\n"
           "\n"
           "  --dry-run         print what the pack would do, write nothing\n"
           "  --renumber        number the kept messages 1, 2, 3, ... and map the reply\n"
           "                    links and LASTREAD.BBS to the new numbers\n"
           "  -h, --help        show this help and exit\n"
           "      --version     show the version and exit\n"
           "\n"
           "Exit status: 0 nothing to pack; 1 packed (with --dry-run: would pack);\n"
           "2 wrong usage, or a file that cannot be read or written; 3 the base is not\n"
           "consistent (veldorin-repair brings it back in step), nothing written;\n"
           "128+N stopped by signal N (130 Ctrl-C, 143 SIGTERM): nothing packed, or packed\n"
           "whole, as standard error says.\n"
           "\n"
           "See veldorin-pack(1) for what a renumbering cannot reach and the output format.\n";
}

}  // namespace veldorin::pack
