// The veldorin-preview command: what a run of a script would do to the board,
// shown without writing a byte.
#include <csignal>
#include <cstdio>

#include "platform/console.h"
#include "platform/posix_file_system.h"
#include "platform/stop_signals.h"
#include "preview/options.h"
#include "preview/preview.h"
#include "preview/relabelled_stream.h"
#include "toolkit/tool_frame.h"

namespace {

const veldorin::toolkit::ToolFrame tool("veldorin-preview");

}  // namespace

int main(int argc, char** argv)
{
    // As for the run: a console reader that goes away must not end the
    // preview between two writes, and a file-size limit is the run's to meet.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    veldorin::PosixFileSystem disk;
    veldorin::Console console(stdout);
    std::FILE* relabelled = veldorin::preview::open_relabelled(stderr, "veldorin: ", tool.program() + ": ");
    veldorin::Console notices(relabelled != nullptr ? relabelled : stderr);
    notices.follow(console);
    veldorin::preview::PreviewSetup setup{disk, console, &notices};
    int status = tool.run([&] {
        veldorin::preview::Options options = veldorin::preview::parse_options(argc, argv);
        if (options.mode == veldorin::preview::Mode::help) {
            tool.print(veldorin::preview::usage_text());
            return 0;
        }
        if (options.mode == veldorin::preview::Mode::version) {
            tool.print(tool.version_text());
            return 0;
        }
        return veldorin::preview::run_preview(options, setup);
    });
    if (relabelled != nullptr)
        std::fclose(relabelled);
    if (setup.stopped_by != 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        veldorin::end_by_signal(setup.stopped_by);
    }
    return status;
}
