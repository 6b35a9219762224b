// The fixed board and script of the whole-run fuzzer; the seed generator
// writes its message bases against the same persons and boards.
#pragma once

#include "board_builder.h"

namespace fuzz_support {

// Boards of CONFIG.BBS. The system is 2:310/4; NETMAIL is its netmail board.
inline constexpr int NETMAIL = 1, GENERAL = 2, COPIES = 3, LOCAL = 4, ECHO = 5;

inline fixture::Board job_board()
{
    fixture::Board board;
    board.own_address(2, 310, 4)
        .netmail_board(NETMAIL)
        .area(NETMAIL, "Netmail")
        .area(GENERAL, "General")
        .area(COPIES, "Copies")
        .area(LOCAL, "Local")
        .area(ECHO, "EchoMail");
    return board;
}

// The directory that a FILE item reaches by a case-insensitive match.
inline constexpr const char* EXPORT_DIRECTORY = "Export";
inline constexpr const char* JOB_SCRIPT_NAME = "JOB.SCR";

// Every way of forwarding, KEEP, DELETE and the KEEPORIGINAL default, groups
// on both sides, a point address through POINTNET, the netmail board itself
// scanned, and one ASCII file reached under two spellings.
inline constexpr const char* JOB_SCRIPT =
    "; the whole-run fuzzer's job\r\n"
    "FORWARDTEXT YES\r\n"
    "KEEPORIGINAL NO\r\n"
    "POINTNET 999\r\n"
    "DISPLAYLOG YES\r\n"
    "NAME John Doe, NODE 2:310/7 BOARD #3 FILE JOHN.TXT, KEEP\r\n"
    "NAME Jane Roe @1, NODE 999/5 FILE export\\shared.txt, DELETE\r\n"
    "NAME Sysop @2 @3, BOARD Copies FILE EXPORT\\SHARED.TXT\r\n"
    "NAME All, NODE 1:2/3.4 BOARD Local, KEEP\r\n"
    "FROMBOARD #2, NODE BOARD FILE\r\n"
    "FROMBOARD Local @1 @2, NODE FILE, PRIVATE KILL\r\n"
    "FROMBOARD #1, NODE BOARD FILE\r\n"
    "FROMBOARD echomail @3, BOARD FILE\r\n"
    "FROMBOARD #3, FILE ; copies written in this run lie behind the scanned part\r\n";

}  // namespace fuzz_support
