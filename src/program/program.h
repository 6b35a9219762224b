// The run sequence from banner to errorlevel: CONFIG.BBS, the script, the
// message base and the board pass, in that fixed order, with the one place
// where failures end the run.
#pragma once

#include "platform/console.h"
#include "platform/file_system.h"

namespace veldorin {

// What a run is handed besides its command line: the file system it works
// on and, for tests, the plain access paths (see MessageBase).
struct RunEnvironment {
    FileSystem& files;
    bool plain_record_access = false;
};

// Runs the whole program in the current directory with the command line's
// arguments (argv[0] included) and returns the errorlevel; nothing is thrown.
int run_program(int argc, const char* const* argv, Console& console, RunEnvironment& environment);

}  // namespace veldorin
