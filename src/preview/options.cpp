// Command-line options of veldorin-preview: parsing in the GNU manner and the usage text.
#include "preview/options.h"

#include <string_view>

#include "toolkit/command_line.h"

namespace veldorin::preview {

Options parse_options(int argc, const char* const* argv)
{
    Options options;
    const Request asked = read_command_line(
        argc, argv,
        [&](std::string_view arg, const NextArgument&) {
            if (arg != "--messages")
                return false;
            options.messages = true;
            return true;
        },
        [&](std::string_view arg) { options.run_arguments.emplace_back(arg); });
    if (asked != Request::run)
        options.mode = asked == Request::help ? Mode::help : Mode::version;
    return options;
}

// The caller prints this and returns 0 without starting a run. The statuses listed must stay in
// step with the levels run_program returns.
std::string usage_text()
{
    return "Usage: veldorin-preview [--messages] SCRIPT\n"
           "Show what 'veldorin SCRIPT' would do in the current directory, the board\n"
           "directory, without writing anything: the run's console, then the files it\n"
           "would change and each message it would forward, with every way it would\n"
           "take and whether its original would be kept or deleted.\n"
           "\n"
           "  --messages        also list each new message as veldorin-dump lists it,\n"
           "                    with its text\n"
           "  -h, --help        show this help and exit\n"
           "      --version     show the version and exit\n"
           "\n"
           "Exit status: the errorlevel the run would end with (0, 1, 3, 4, 5 or 6);\n"
           "2 wrong usage of the preview's own options or output that could not be\n"
           "written; 70 an internal error.\n"
           "\n"
           "See veldorin-preview(1) for the output and what a preview cannot foresee.\n";
}

}  // namespace veldorin::preview
