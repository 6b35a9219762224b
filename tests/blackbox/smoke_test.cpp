// The first black-box checks: command line and a plain forwarding run.
#include <gtest/gtest.h>

#include "base_check.h"
#include "board_builder.h"
#include "run_binary.h"

namespace {

using fixture::banner;
using fixture::failure_lines;
using fixture::mask_stamps;

TEST(CommandLine, WrongNumberOfArgumentsEndsWithLevelSix)
{
    fixture::TempDir dir;
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 std::vector<std::string>{"a", "b"},
                                                 std::vector<std::string>{"--help", "--version"}}) {
        fixture::RunResult run = fixture::run_veldorin(dir.path(), args);
        EXPECT_EQ(run.exit_status, 6);
        EXPECT_EQ(mask_stamps(run.output),
                  banner() + failure_lines("Invalid amount of arguments!", 6));
        // Standard error says how the program is called.
        EXPECT_EQ(run.errors, "veldorin: usage: veldorin SCRIPT (see veldorin --help)\n");
    }
}

TEST(Smoke, ForwardsOneMessageAsNetmail)
{
    fixture::TempDir dir;
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(5, "General");
    fixture::Message m;
    m.board = 5;
    board.message(m);
    board.write(dir.path());
    fixture::write_file(dir / "RUN.SCR", std::string("NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n"));
    fixture::RunResult run = fixture::run_veldorin(dir.path(), {"RUN.SCR"});
    EXPECT_EQ(run.exit_status, 1) << run.output;
    fixture::expect_base_consistent(dir.path());
    fixture::Base base = fixture::read_base(dir.path());
    ASSERT_EQ(base.index.size(), 2u);
    EXPECT_EQ(base.index[0].msg_number, -1);
    EXPECT_EQ(base.index[1].msg_number, 2);
    EXPECT_EQ(base.index[1].board, 1);
    EXPECT_EQ(base.texts[1],
              "* Original:  FROM ... SYSOP (2:310/4)\r\n"
              "* Original:  TO ..... JOHN DOE (2:310/7)\r\n"
              "* Forwarded: BY ..... VELDORIN v1.0 at 2:310/4\r\n"
              "* Moved:     FROM ... AREA GENERAL\r\n"
              "\r\n"
              "Hello John.\r");
}

}  // namespace
