// The veldorin-preview command: what a run of a script would do to the board,
// shown without writing a byte.
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/posix_file_system.h"
#include "platform/stop_signals.h"
#include "preview/preview.h"
#include "preview/relabelled_stream.h"

int main(int argc, char** argv)
{
    // As for the run: a console reader that goes away must not end the
    // preview between two writes, and a file-size limit is the run's to meet.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    veldorin::PosixFileSystem disk;
    veldorin::Console console(stdout);
    std::FILE* relabelled = veldorin::preview::open_relabelled(stderr, "veldorin: ", std::string(veldorin::preview::PROGRAM) + ": ");
    veldorin::Console notices(relabelled != nullptr ? relabelled : stderr);
    // Both streams may reach one file (`> LOG 2>&1`, a terminal): the notes
    // then keep clear of the console's unfinished line.
    notices.follow(console, veldorin::reach_one_file(stdout, stderr));
    veldorin::preview::PreviewSetup setup{disk, console, &notices};
    int status = veldorin::preview::preview_main(argc, argv, setup);
    if (relabelled != nullptr)
        std::fclose(relabelled);
    if (setup.stopped_by != 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        veldorin::end_by_signal(setup.stopped_by);
    }
    return status;
}
