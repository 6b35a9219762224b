// The run sequence from banner to errorlevel.
#pragma once

#include "run/console.h"

namespace veldorin {

inline constexpr const char* VERSION_TEXT = "VELDORIN v1.0";
inline constexpr const char* BANNER_NOTICE = "QuickBBS mail forwarder for FidoNet";

// Runs the whole program in the current directory with the command line's
// arguments (argv[0] included) and returns the errorlevel; nothing is thrown.
int run_program(int argc, const char* const* argv, Console& console);

}  // namespace veldorin
