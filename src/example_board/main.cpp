// The veldorin-example-board command: writes the example board, ready to run.
#include "example_board/example_board.h"

int main(int argc, char** argv)
{
    return veldorin::example_board::example_board_main(argc, argv);
}
