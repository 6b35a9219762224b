// The veldorin command: forwards a QuickBBS board's mail as a script directs.
#include <csignal>
#include <cstdio>

#include "platform/console.h"
#include "platform/posix_file_system.h"
#include "program/program.h"

int main(int argc, char** argv)
{
    // A console reader that goes away (a pipe into `head`, a closed log
    // window) must not end the run between two writes of a message: the
    // console lines are lost, the message base is not.
    std::signal(SIGPIPE, SIG_IGN);
    veldorin::Console console(stdout);
    veldorin::PosixFileSystem files;
    veldorin::RunEnvironment environment{files};
    return veldorin::run_program(argc, argv, console, environment);
}
