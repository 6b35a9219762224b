// veldorin-example-board as a whole: the command line read, --help and
// --version, and the example board written into a new or empty directory.
#pragma once

namespace veldorin::example_board {

// Gives the exit status; every failure is said on standard error.
int example_board_main(int argc, const char* const* argv);

}  // namespace veldorin::example_board
