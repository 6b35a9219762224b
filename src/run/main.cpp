// The veldorin command: forwards a QuickBBS board's mail as a script directs.
#include <cstdio>

#include "run/console.h"
#include "run/program.h"

int main(int argc, char** argv)
{
    veldorin::Console console(stdout);
    return veldorin::run_program(argc, argv, console);
}
