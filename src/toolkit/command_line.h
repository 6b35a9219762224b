// What the command lines of the base tools have in common: the reading in
// the GNU manner, the complaint about a command line that cannot be obeyed,
// and the one DIRECTORY operand.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace veldorin {

// Takes `arg` as the one DIRECTORY operand (`seen` says whether one was
// taken already): a second operand, or an empty one, is a usage error.
// A usage error is an Error of kind command_line whose text is the whole
// complaint, to which the tool frame adds the pointer to --help.
[[noreturn]] void usage_error(const std::string& complaint);
void take_directory_operand(std::string_view arg, std::string& directory, bool& seen);

// What a command line asks for before anything else.
enum class Request { run, help, version };

// Gives an option the argument after it as its value; the option's name
// goes into the complaint when there is none.
using NextArgument = std::function<std::string_view(std::string_view name)>;
// Takes one option of the tool's own; false for one it does not know,
// which becomes the complaint "unknown option '...'".
using OptionReader = std::function<bool(std::string_view arg, const NextArgument& next)>;
using OperandReader = std::function<void(std::string_view arg)>;

// Reads argv[1..argc-1] in the GNU manner: options anywhere, "--" ends
// them, "-" and "" are operands. --help (-h) and --version take effect
// where they stand, so that a mistake before them is still reported.
Request read_command_line(int argc, const char* const* argv, const OptionReader& option,
                          const OperandReader& operand);

}  // namespace veldorin
