// The run sequence from banner to errorlevel: CONFIG.BBS, the script, the
// message base under its lock, the recovery of an interrupted run, the board
// pass as one transaction and its commit, in that fixed order, with the one
// place where failures end the run.
#pragma once

#include <chrono>

#include "forward/report.h"
#include "platform/console.h"
#include "platform/event_log.h"
#include "platform/file_system.h"
#include "platform/stop_signals.h"
#include "records/base_records.h"

namespace veldorin {

// What a run is handed besides its command line.
struct RunEnvironment {
    FileSystem& files;
    // For tests: the plain access paths (see MessageBase).
    bool plain_record_access = false;
    // Where lines for the sysop other than the console texts go (stderr);
    // none when null.
    Console* notices = nullptr;
    // How long to wait while another program holds the base's lock.
    std::chrono::milliseconds lock_wait = BASE_LOCK_WAIT;
    // Asked once CONFIG.BBS and the script are read, while the run waits
    // for the lock, between messages and at the end; when null, the
    // process's stop signals, caught while run_program() runs.
    const StopRequest* stop = nullptr;
    // Told of each message forwarded, with its ways; none when null.
    RunReport* report = nullptr;
    // Where the run's events are logged (the file VELDORIN_LOG names); none
    // when null. The preview hands in none: it writes nothing, no log either.
    EventLog* log = nullptr;
    // Set when a stop signal ended the run: the caller ends the process by
    // it once the console is flushed.
    int stopped_by = 0;
};

// Runs the whole program in the current directory with the command line's
// arguments (argv[0] included) and returns the errorlevel; nothing is thrown.
// `--help` and `--version` print their texts and return 0 instead, unless a
// file of that name is there to be the script.
int run_program(int argc, const char* const* argv, Console& console, RunEnvironment& environment) noexcept;

}  // namespace veldorin
