// veldorin-repair as a whole, on a file system handed in: the command line
// read, --help and --version, the repair (or its dry run) and its lines, and
// every failure ended as the tool frame ends it.
#pragma once

#include "platform/event_log.h"
#include "platform/file_system.h"
#include "platform/stop_signals.h"

namespace veldorin::repair {

inline constexpr int EXIT_NOTHING_TO_REPAIR = 0;
inline constexpr int EXIT_REPAIRED = 1;
inline constexpr int EXIT_DAMAGE_LEFT = 3;

// Changes made and damages left go to standard output, the log into `log`.
//
// `stop` (the process's stop signals, in the program; none when null) is
// asked while the repair waits for the lock, before it changes the base,
// between its change and its commit, and at its end: a stop ends the repair
// with stopped_status(), one line on standard error that says what became
// of the base, and the log's end line. Before the commit the repair is taken
// back whole and the journal goes; from the commit on it is made whole.
int repair_main(int argc, const char* const* argv, FileSystem& files, EventLog& log,
                const StopRequest* stop = nullptr);

}  // namespace veldorin::repair
