// veldorin-repair as a whole, on a file system handed in: the command line
// read, --help and --version, the repair (or its dry run) and its lines, and
// every failure ended as the tool frame ends it.
#pragma once

#include "platform/event_log.h"
#include "platform/file_system.h"

namespace veldorin::repair {

inline constexpr int EXIT_NOTHING_TO_REPAIR = 0;
inline constexpr int EXIT_REPAIRED = 1;
inline constexpr int EXIT_DAMAGE_LEFT = 3;

// Changes made and damages left go to standard output, the log into `log`.
int repair_main(int argc, const char* const* argv, FileSystem& files, EventLog& log);

}  // namespace veldorin::repair
