// What the command lines of the base tools have in common.
#include "toolkit/command_line.h"

namespace veldorin::toolkit {

void take_directory_operand(std::string_view arg, std::string& directory, bool& seen)
{
    if (seen)
        throw UsageError("too many arguments: '" + std::string(arg) + "'");
    if (arg.empty())
        throw UsageError("the board directory '' is empty");
    directory = std::string(arg);
    seen = true;
}

}  // namespace veldorin::toolkit
