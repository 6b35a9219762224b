// The help and version texts of veldorin.
#include "run/usage.h"

#include "platform/version.h"

namespace veldorin {

Asked asked_by(std::string_view argument)
{
    if (argument == "--help" || argument == "-h")
        return Asked::help;
    if (argument == "--version")
        return Asked::version;
    return Asked::run;
}

std::string usage_text()
{
    return "Usage: veldorin SCRIPT\n"
           "Forward the mail of the QuickBBS message base in the current directory, the\n"
           "board directory, as the script SCRIPT directs: as FidoNet netmail, as copies\n"
           "into other boards and as text appended to files.\n"
           "\n"
           "  -h, --help        show this help and exit\n"
           "      --version     show the version and exit\n"
           "Either is taken as the script when a file of that name is in the directory.\n"
           "\n"
           "Errorlevels (the exit status):\n"
           "  0   the run completed and forwarded nothing\n"
           "  1   the run completed and forwarded at least one message\n"
           "  3   a data file is unusable, the message base is full, or it stayed locked\n"
           "  4   the script is unusable (standard error names the line)\n"
           "  5   not enough memory\n"
           "  6   not exactly one argument\n"
           "  70  an internal error\n"
           "\n"
           "Environment: VELDORIN_LOG names a log file each run appends its events to.\n"
           "\n"
           "Try a script first with veldorin-preview SCRIPT, which writes nothing.\n"
           "The manual: man veldorin (the script, the console, every errorlevel); also\n"
           "veldorin-preview(1), veldorin-dump(1), veldorin-repair(1), veldorin-pack(1)\n"
           "(which gives the space of deleted mail back) and veldorin-example-board(1),\n"
           "which makes a board to try VELDORIN on.\n";
}

std::string version_text()
{
    return "veldorin (VELDORIN) " VELDORIN_VERSION "\n" VELDORIN_COPYRIGHT_TEXT;
}

}  // namespace veldorin
