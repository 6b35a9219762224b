// What `veldorin --help` and `veldorin --version` print. They are the
// command's only options, and only where no file of that name is in the
// board directory: the one argument has always been the script, whatever
// its name, and a script called --help stays one.
#pragma once

#include <string>
#include <string_view>

namespace veldorin {

enum class Asked { run, help, version };

// What the one argument asks for, before a file of that name is looked for.
Asked asked_by(std::string_view argument);

std::string usage_text();
std::string version_text();

// The line on standard error after a command line of more or fewer
// arguments than one, without the program's name.
inline constexpr const char* USAGE_NOTE = "usage: veldorin SCRIPT (see veldorin --help)";

}  // namespace veldorin
