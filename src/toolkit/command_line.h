// What the command lines of the base tools have in common: the complaint
// about a command line that cannot be obeyed, and the one DIRECTORY operand.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace veldorin::toolkit {

// A command line that cannot be obeyed; the text is the whole complaint,
// to which the tool frame adds the pointer to --help.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Takes `arg` as the one DIRECTORY operand (`seen` says whether one was
// taken already): a second operand, or an empty one, is a UsageError.
void take_directory_operand(std::string_view arg, std::string& directory, bool& seen);

}  // namespace veldorin::toolkit
