// What a sysop who sends the console away still learns from standard error:
// every fault of the script, with the script's path and line, beside the
// console lines that stay as they were; and, with both streams sent into
// one file, every line where it happened.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

using namespace engine;
using fixture::banner;
using fixture::failure_lines;
using fixture::mask_stamps;
namespace fs = std::filesystem;

const std::string FAULT = "Error in script file, line ";

TEST(ScriptFaults, EachIsOneLineOnStandardErrorWithThePathAndTheLine)
{
    struct Case {
        const char* what;
        std::string script;
        std::string console_text;
        // Standard error, with DIR for the board directory.
        std::string errors;
        std::string script_path = "RUN.SCR";
        bool netmail_board = true;
    };
    const std::string long_word(200, 'X');
    const std::string cut_fault = (FAULT + "1 -> command " + long_word).substr(0, 163);
    const Case cases[] = {
        {"an unknown keyword", "NAME John Doe, NODE 2:310/7\n; a comment\nFOO bar\nFROMBOARD #5, NODE\n",
         FAULT + "3 -> command FOO: unknown!", "veldorin: RUN.SCR:3: command FOO: unknown!\n"},
        {"a bad address", "NAME John Doe, NODE 2:0/7\nFROMBOARD #5, NODE\n",
         FAULT + "1 -> command NAME: invalid node data!", "veldorin: RUN.SCR:1: command NAME: invalid node data!\n"},
        {"no FROMBOARD", "NAME John Doe, NODE 2:310/7\n\n", FAULT + "2 -> command FROMBOARD: not found!",
         "veldorin: RUN.SCR: command FROMBOARD: not found!\n"},
        {"NODE without a netmail board", "NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n",
         "Error in script file: NODE-mode demanded but invalid Netmailboard parameter given!",
         "veldorin: RUN.SCR: NODE-mode demanded but invalid Netmailboard parameter given!\n", "RUN.SCR", false},
        {"a FILE item in a missing directory", "NAME John Doe, FILE NOWHERE\\X.TXT\nFROMBOARD #5, FILE\n",
         FAULT + "1 -> command NAME: invalid filename!",
         "veldorin: RUN.SCR:1: command NAME: invalid filename!\nveldorin: DIR/NOWHERE/X.TXT: no such directory\n"},
        {"a script named by a path", "NAME John Doe, NODE 2:310/7\nFOO\n", FAULT + "2 -> command FOO: unknown!",
         "veldorin: scripts/../scripts/RUN.SCR:2: command FOO: unknown!\n", "scripts/../scripts/RUN.SCR"},
        // The console text is cut as it always was, and the line says what the console says.
        {"a keyword too long for the console", long_word + "\n", cut_fault,
         "veldorin: RUN.SCR:1: " + cut_fault.substr(FAULT.size() + 5) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir temp;
        fixture::Board board;
        board.area(1, "Netmail").area(5, "General").message(message_to("John Doe"));
        if (c.netmail_board)
            board.netmail_board(1);
        board.write(temp.path());
        fs::create_directory(temp / "scripts");
        fixture::write_file(temp.path() / fs::path(c.script_path), c.script);
        const Snapshot before = snapshot(temp);
        fixture::RunResult result = fixture::run_veldorin(temp.path(), {c.script_path});
        EXPECT_EQ(result.exit_status, 4);
        EXPECT_EQ(mask_stamps(result.output), banner() + failure_lines(c.console_text, 4));
        std::string expected = c.errors;
        const std::string dir = fs::canonical(temp.path()).string();
        if (std::size_t at = expected.find("DIR"); at != std::string::npos)
            expected.replace(at, 3, dir);
        EXPECT_EQ(result.errors, expected);
        EXPECT_EQ(snapshot(temp), before);
    }
}

TEST(ScriptFaults, AnEmptyScriptNameIsSaidSo)
{
    fixture::TempDir dir;
    standard_board().write(dir.path());
    fixture::RunResult result = fixture::run_veldorin(dir.path(), {""});
    EXPECT_EQ(result.exit_status, 4);
    EXPECT_EQ(mask_stamps(result.output), banner() + failure_lines("Can't open script file <>!", 4));
    EXPECT_EQ(result.errors, "veldorin: the script's name is empty\n");
}

// Standard output is flushed before each line on standard error, so that
// `> LOG 2>&1` keeps the order of events, which two separate streams cannot
// show: the note stands where it was written, among the console lines.
TEST(OneStream, EveryLineOnStandardErrorStandsWhereItHappened)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string script;
        // Spoils the board before the run.
        std::function<void(const fs::path&)> spoil;
        // The console line the note comes before.
        std::string before_line;
    };
    const auto none = [](const fs::path&) {};
    const Case cases[] = {
        {"a fault of the script", {"RUN.SCR"}, "NAME John Doe, NODE 2:310/7\nFOO\n", none, "\nError in script file"},
        {"no script", {}, "", none, "\nInvalid amount of arguments!"},
        // The queue's note comes when the run writes the queues back, after
        // the total and before the finish line.
        {"an export queue that cannot be had", {"RUN.SCR"}, "NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n",
         [](const fs::path& dir) { fs::create_directory(dir / "NETMAIL.BBS"); }, "Process of forwarding mail finished"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir separate, joined;
        for (const fixture::TempDir* dir : {&separate, &joined}) {
            fixture::Board board = standard_board();
            board.message(message_to("John Doe"));
            prepare(*dir, board, c.script);
            c.spoil(dir->path());
        }
        fixture::RunResult apart = fixture::run_veldorin(separate.path(), c.arguments);
        fixture::RunOptions one_stream;
        one_stream.one_stream = true;
        fixture::RunResult together = fixture::run_veldorin(joined.path(), c.arguments, one_stream);
        EXPECT_EQ(together.exit_status, apart.exit_status);
        ASSERT_FALSE(apart.errors.empty());
        // The console with the notes put in before the line they precede.
        std::string expected = mask_stamps(apart.output);
        const std::size_t at = expected.find(c.before_line);
        ASSERT_NE(at, std::string::npos) << expected;
        std::string notes = apart.errors;
        const std::string separate_dir = fs::canonical(separate.path()).string();
        const std::string joined_dir = fs::canonical(joined.path()).string();
        for (std::size_t p = notes.find(separate_dir); p != std::string::npos; p = notes.find(separate_dir, p))
            notes.replace(p, separate_dir.size(), joined_dir);
        expected.insert(at, notes);
        EXPECT_EQ(mask_stamps(together.output), expected);
        EXPECT_EQ(together.errors, "");
    }
}

}  // namespace
