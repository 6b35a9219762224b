// --help and --version of veldorin, which are options only where no file of
// that name is there to be the script, and of veldorin-example-board, which
// writes the example board only where no board can be written over.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine_fixture.h"

#ifndef MAKE_EXAMPLE_BOARD
#error "MAKE_EXAMPLE_BOARD must name the example board generator"
#endif

namespace {

using namespace engine;
using fixture::banner;
using fixture::failure_lines;
using fixture::mask_stamps;
namespace fs = std::filesystem;

TEST(HelpAndVersion, AnsweredOnStandardOutputWithoutTouchingTheBoard)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("John Doe"));
    prepare(dir, board, "NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n");
    const Snapshot before = snapshot(dir);
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        fixture::RunResult help = fixture::run_veldorin(dir.path(), {option});
        EXPECT_EQ(help.exit_status, 0);
        EXPECT_EQ(help.errors, "");
        EXPECT_EQ(help.output.rfind("Usage: veldorin SCRIPT\n", 0), 0u) << help.output;
        for (const char* part : {"\n  0   the run completed and forwarded nothing\n", "\n  4   the script is unusable",
                                 "\n  6   not exactly one argument\n", "\n  70  an internal error\n", "VELDORIN_LOG",
                                 "man veldorin"})
            EXPECT_NE(help.output.find(part), std::string::npos) << part;
    }
    fixture::RunResult version = fixture::run_veldorin(dir.path(), {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.output, fixture::version_lines("veldorin"));
    EXPECT_EQ(version.errors, "");
    EXPECT_EQ(snapshot(dir), before);
    // Outside a board as well: they need no CONFIG.BBS.
    fixture::TempDir empty;
    EXPECT_EQ(fixture::run_veldorin(empty.path(), {"--version"}).output, fixture::version_lines("veldorin"));
}

// The one argument has always been the script: a file called --help is run.
TEST(HelpAndVersion, AFileOfThatNameIsTheScript)
{
    for (const char* name : {"--help", "-h", "--version"}) {
        SCOPED_TRACE(name);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        board.message(message_to("John Doe"));
        board.write(dir.path());
        fixture::write_file(dir / name, std::string("NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n"));
        fixture::RunResult run = fixture::run_veldorin(dir.path(), {name});
        EXPECT_EQ(run.exit_status, 1) << run.output;
        EXPECT_EQ(mask_stamps(run.output).rfind(banner() + start_line(), 0), 0u) << run.output;
        fixture::expect_base_consistent(dir.path());
    }
    // Anything of that name, a directory too: it is no script, and the run says so.
    fixture::TempDir dir;
    standard_board().write(dir.path());
    fs::create_directory(dir / "--help");
    fixture::RunResult run = fixture::run_veldorin(dir.path(), {"--help"});
    EXPECT_EQ(run.exit_status, 4);
    EXPECT_EQ(mask_stamps(run.output), banner() + failure_lines("Can't open script file <--help>!", 4));
}

fixture::RunResult make_board(const fs::path& where, const std::vector<std::string>& arguments)
{
    return fixture::run_program_at(MAKE_EXAMPLE_BOARD, where, arguments);
}

TEST(ExampleBoardCommand, HelpVersionAndWrongUsage)
{
    fixture::TempDir dir;
    for (const char* option : {"--help", "-h"}) {
        fixture::RunResult help = make_board(dir.path(), {option});
        EXPECT_EQ(help.exit_status, 0);
        EXPECT_EQ(help.output.rfind("Usage: veldorin-example-board DIRECTORY\n", 0), 0u) << help.output;
        EXPECT_EQ(help.errors, "");
    }
    fixture::RunResult version = make_board(dir.path(), {"--version"});
    EXPECT_EQ(version.output, fixture::version_lines("veldorin-example-board"));
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const Case wrong[] = {
        {{}, "no DIRECTORY given (try 'veldorin-example-board --help')"},
        {{"a", "b"}, "too many arguments: 'b' (try 'veldorin-example-board --help')"},
        {{"--board"}, "unknown option '--board' (try 'veldorin-example-board --help')"},
    };
    for (const Case& c : wrong) {
        fixture::RunResult result = make_board(dir.path(), c.arguments);
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, "veldorin-example-board: " + c.line + "\n");
    }
    // None of them made a directory.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ExampleBoardCommand, WritesOnlyIntoANewOrEmptyDirectory)
{
    fixture::TempDir dir;
    // A new directory, and the directories above it; "--" lets its name begin with '-'.
    fixture::RunResult made = make_board(dir.path(), {"--", "-new/board"});
    EXPECT_EQ(made.exit_status, 0) << made.errors;
    EXPECT_EQ(made.output, "");
    const auto written = fixture::snapshot(dir / "-new" / "board");
    EXPECT_EQ(written.size(), 7u);
    EXPECT_TRUE(fs::is_directory(dir / "-new" / "board" / "EXPORT"));
    // A board is never written over, nor anything else that is there.
    for (const char* name : {"-new/board", "-new/board/EXPORT/../CONFIG.BBS"}) {
        SCOPED_TRACE(name);
        fixture::RunResult again = make_board(dir.path(), {"--", name});
        EXPECT_EQ(again.exit_status, 2);
        EXPECT_NE(again.errors.find("veldorin-example-board: " + std::string(name) + ": "), std::string::npos)
            << again.errors;
        EXPECT_EQ(fixture::snapshot(dir / "-new" / "board"), written);
    }
}

}  // namespace
