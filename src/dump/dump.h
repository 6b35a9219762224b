// veldorin-dump as a whole, on a file system handed in: the command line
// read, --help and --version, the listing or the check on standard output,
// and every failure ended as the tool frame ends it.
#pragma once

#include "platform/file_system.h"

namespace veldorin::dump {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_INCONSISTENT = 1;

int dump_main(int argc, const char* const* argv, FileSystem& files);

}  // namespace veldorin::dump
