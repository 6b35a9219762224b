// The veldorin command: forwards a QuickBBS board's mail as a script directs.
#include <csignal>
#include <cstdio>

#include "platform/console.h"
#include "platform/event_log.h"
#include "platform/posix_file_system.h"
#include "platform/stamps.h"
#include "platform/stop_signals.h"
#include "run/run_program.h"

int main(int argc, char** argv)
{
    // Caught for the whole life of the program: from the first line on, a
    // stop signal only raises a flag, which the run looks at before it opens
    // the base, while it waits for the lock and between messages, so that
    // what it printed and logged so far is flushed and ended before the
    // process ends by the signal.
    const veldorin::StopSignals stops;
    // A console reader that goes away (a pipe into `head`, a closed log
    // window) must not end the run between two writes of a message: the
    // console lines are lost, the message base is not.
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit makes a write fail, with the text of that write,
    // rather than end the process in the middle of a message.
    std::signal(SIGXFSZ, SIG_IGN);
    veldorin::Console console(stdout);
    veldorin::Console notices(stderr);
    // Both streams may reach one file (`> LOG 2>&1`, a terminal): the notes
    // then keep clear of the console's unfinished line.
    notices.follow(console, veldorin::reach_one_file(stdout, stderr));
    // The log a sysop asked for by name; an empty name asks for none.
    veldorin::SystemClock clock;
    veldorin::EventLog log(veldorin::log_path_asked_for(), clock, notices, "veldorin");
    notices.copy_lines_to(log, "veldorin: ");
    veldorin::PosixFileSystem files;
    veldorin::RunEnvironment environment{files};
    environment.notices = &notices;
    environment.log = &log;
    environment.stop = &stops;
    int level = veldorin::run_program(argc, argv, console, environment);
    if (environment.stopped_by != 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        veldorin::end_by_signal(environment.stopped_by);
    }
    return level;
}
