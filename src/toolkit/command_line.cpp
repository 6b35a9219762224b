// What the command lines of the base tools have in common.
#include "toolkit/command_line.h"

#include "platform/error.h"

namespace veldorin {

void usage_error(const std::string& complaint)
{
    throw Error(ErrorKind::command_line, complaint);
}

void take_directory_operand(std::string_view arg, std::string& directory, bool& seen)
{
    if (seen)
        usage_error("too many arguments: '" + std::string(arg) + "'");
    if (arg.empty())
        usage_error("the board directory '' is empty");
    directory = std::string(arg);
    seen = true;
}

Request read_command_line(int argc, const char* const* argv, const OptionReader& option,
                          const OperandReader& operand)
{
    bool options_ended = false;
    int i = 1;
    const NextArgument next = [&](std::string_view name) -> std::string_view {
        if (i + 1 >= argc)
            usage_error("option '" + std::string(name) + "' needs a value");
        return argv[++i];
    };
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_ended || arg.size() < 2 || arg[0] != '-')
            operand(arg);
        else if (arg == "--")
            options_ended = true;
        else if (arg == "--help" || arg == "-h")
            return Request::help;
        else if (arg == "--version")
            return Request::version;
        else if (!option(arg, next))
            usage_error("unknown option '" + std::string(arg) + "'");
    }
    return Request::run;
}

}  // namespace veldorin
