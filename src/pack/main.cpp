// The veldorin-pack command: gives back the space of a board's deleted mail.

#include <cstdio>
#include <string>

#include "pack/run_pack.h"
#include "platform/console.h"
#include "platform/event_log.h"
#include "platform/posix_file_system.h"
#include "platform/stamps.h"
#include "platform/stop_signals.h"
#include "toolkit/tool_frame.h"

int main(int argc, char** argv)
{
    // Caught for the whole life of the program, so that a stop never cuts
    // the pack between two writes: it is taken back whole, or made whole.
    const veldorin::StopSignals stops;
    veldorin::PosixFileSystem files;
    const veldorin::ToolFrame tool("veldorin-pack");
    veldorin::Console out(stdout);
    veldorin::Console errors(stderr);
    errors.follow(out);
    veldorin::SystemClock clock;
    veldorin::EventLog log(veldorin::log_path_asked_for(), clock, errors, tool.program());
    const veldorin::pack::PackOutput output{
        [](const std::string& line) {
            veldorin::ToolFrame::print(line);
            veldorin::ToolFrame::print("\n");
        },
        [&](const std::string& line) { (void)tool.complain(line); },
        &log,
    };
    return veldorin::pack::pack_main(argc, argv, files, output, &stops);
}
