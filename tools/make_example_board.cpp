// Writes the bundled example board (CONFIG.BBS and a message base) into a directory.
#include <cstdio>
#include <string>

#include "board_builder.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example_board DIRECTORY\n");
        return 2;
    }
    fixture::Board board;
    board.own_address(2, 310, 4)
        .netmail_board(1)
        .area(1, "Netmail")
        .area(2, "General")
        .area(3, "Sysop")
        .area(4, "Privmail");
    fixture::Message m;
    m.board = 2;
    m.to = "John Doe";
    board.message(m);
    board.write(argv[1]);
    return 0;
}
