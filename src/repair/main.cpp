// The veldorin-repair command: brings a board's QuickBBS message base back in step.
#include <cstdio>

#include "platform/console.h"
#include "platform/event_log.h"
#include "platform/posix_file_system.h"
#include "platform/stamps.h"
#include "platform/stop_signals.h"
#include "repair/run_repair.h"

int main(int argc, char** argv)
{
    // Caught for the whole life of the program, so that a stop never cuts
    // the repair between two writes: it is taken back whole, or made whole.
    const veldorin::StopSignals stops;
    veldorin::PosixFileSystem files;
    veldorin::Console out(stdout);
    veldorin::Console errors(stderr);
    errors.follow(out);
    veldorin::SystemClock clock;
    veldorin::EventLog log(veldorin::log_path_asked_for(), clock, errors, "veldorin-repair");
    return veldorin::repair::repair_main(argc, argv, files, log, &stops);
}
