// veldorin-pack as a whole, on a file system handed in: the real one for
// the program, a failing or dying one for the tests.
#pragma once

#include <functional>
#include <string>

#include "pack/options.h"
#include "platform/event_log.h"
#include "platform/file_system.h"
#include "platform/stop_signals.h"

namespace veldorin::pack {

inline constexpr int EXIT_NOTHING_TO_PACK = 0;
inline constexpr int EXIT_PACKED = 1;
inline constexpr int EXIT_INCONSISTENT = 3;

struct PackOutput {
    // A line of standard output, without its newline.
    std::function<void(const std::string&)> line;
    // A line of standard error, without "veldorin-pack: " and the newline.
    std::function<void(const std::string&)> notice;
    // The log VELDORIN_LOG names; none when null.
    EventLog* log = nullptr;
};

// Packs the base as `options` ask and gives the exit status. A file that
// cannot be used is thrown as an Error of kind file, for the tool frame.
// A pack that may write logs its start, the journal it found, each message
// and block run it removed and each file beside the base it mapped, every
// complaint, and its end with the exit status and the summary; a dry run
// logs nothing, and the kept messages' lines stay on standard output only,
// as they follow from the rest.
//
// `stop` (the process's stop signals, in the program; none when null) is
// asked while the pack waits for the lock, before it changes the base,
// between its change and its commit, and at its end: a stop ends the pack
// with stopped_status(), one line on standard error that says what became
// of the base, and the log's end line. Before the commit the pack is taken
// back whole and the journal goes; from the commit on it is made whole.
int run_pack(const Options& options, FileSystem& disk, const PackOutput& out, const StopRequest* stop = nullptr);

// The whole program: the command line read, --help and --version, the pack,
// and every failure ended as the tool frame ends it.
int pack_main(int argc, const char* const* argv, FileSystem& files, const PackOutput& out,
              const StopRequest* stop = nullptr);

}  // namespace veldorin::pack
