// What a sysop who sends the console away still learns from standard error:
// every fault of the script, with the script's path and line, beside the
// console lines that stay as they were; and, with both streams sent into
// one file, every line where it happened.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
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

// Every line on standard error begins a line of the stream: `prefix` at
// the start of the output or after a line end, wherever it stands.
void expect_notes_at_line_starts(const std::string& output, const std::string& prefix)
{
    for (std::size_t at = output.find(prefix); at != std::string::npos; at = output.find(prefix, at + 1))
        EXPECT_TRUE(at == 0 || output[at - 1] == '\n') << "a note inside a line at " << at << ":\n" << output;
}

// Standard output is flushed before each line on standard error, so that
// `> LOG 2>&1` keeps the order of events, which two separate streams cannot
// show: the note stands where it was written, among the console lines. The
// console ends a line only as the next one begins, so a note often comes
// while a console line is unfinished: then it starts a line of its own, the
// console's line ended on standard error's side, and only where both
// streams reach one file; the console's bytes, and standard error alone,
// stay as they are.
TEST(OneStream, EveryLineOnStandardErrorStandsWhereItHappened)
{
    enum class Program { veldorin, preview, repair };
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string script;
        // Spoils the board before the run.
        std::function<void(const fs::path&)> spoil;
        // The console line the note comes before; "" for the end.
        std::string before_line;
        Program program = Program::veldorin;
        // The run's environment, and a file-size limit for it (0: none).
        std::vector<std::string> environment = {};
        std::function<rlim_t(const fs::path&)> size_limit = nullptr;
    };
    const auto none = [](const fs::path&) {};
    const std::string netmail = "NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n";
    const std::string copy = "NAME John Doe, BOARD #7\nFROMBOARD #5, BOARD\n";
    // The header of the board's last message gone, found at the first append.
    const auto headers_short = [](const fs::path& dir) {
        fs::resize_file(dir / "MSGHDR.BBS", fs::file_size(dir / "MSGHDR.BBS") - 187);
    };
    const std::string out_of_step = "\nFile <MSGHDR.BBS> is out of step with <MSGIDX.BBS>!";
    // A log that the file-size limit cuts short at the first message's line,
    // once its start line is in.
    const std::string filler(64 * 1024, '.');
    const auto full_log = [&filler](const fs::path& dir) { fixture::write_file(dir / "RUN.LOG", filler); };
    const auto log_limit = [&filler](const fs::path& dir) {
        const std::string start = "+ 05 Jan 07:05:09 VELD Begin, " + banner().substr(0, banner().find("     ")) +
                                  ": script RUN.SCR in " + fs::canonical(dir).string() + "\n";
        return static_cast<rlim_t>(filler.size() + start.size() + 20);
    };
    const Case cases[] = {
        {"a fault of the script", {"RUN.SCR"}, "NAME John Doe, NODE 2:310/7\nFOO\n", none, "\nError in script file"},
        {"no script", {}, "", none, "\nInvalid amount of arguments!"},
        // The queue's note comes when the run writes the queues back, after
        // the total and before the finish line.
        {"an export queue that cannot be had", {"RUN.SCR"}, netmail,
         [](const fs::path& dir) { fs::create_directory(dir / "NETMAIL.BBS"); }, "Process of forwarding mail finished"},
        // The notes of a failure in the middle of a message's lines.
        {"headers short of the index", {"RUN.SCR"}, copy, headers_short, out_of_step},
        {"headers short of the index, previewed", {"RUN.SCR"}, copy, headers_short, out_of_step,
         Program::preview},
        {"a write beyond a file-size limit", {"RUN.SCR"}, netmail,
         [](const fs::path& dir) { fs::resize_file(dir / "MSGTXT.BBS", 4096); },
         "\nError when writing to file <MSGTXT.BBS>!", Program::veldorin, {},
         [](const fs::path&) { return rlim_t{4200}; }},
        {"a log cut short after a message", {"RUN.SCR"}, netmail, full_log, "\n1 messages forwarded",
         Program::veldorin, {"VELDORIN_LOG=RUN.LOG"}, log_limit},
        // A tool prints whole lines: its notes after its summary.
        {"the repair's salvage notes", {"--dry-run"}, copy, headers_short, "", Program::repair},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir separate, joined;
        for (const fixture::TempDir* dir : {&separate, &joined}) {
            fixture::Board board = standard_board();
            board.area(7, "Files");
            board.message(message_to("John Doe"));
            board.message(message_to("Someone Else", 6));
            prepare(*dir, board, c.script);
            c.spoil(dir->path());
        }
        const auto run_in = [&c](const fixture::TempDir& dir, bool one_stream) {
            fixture::RunOptions options;
            options.one_stream = one_stream;
            options.environment = c.environment;
            std::optional<FileSizeLimit> limit;
            if (c.size_limit)
                limit.emplace(c.size_limit(dir.path()));
            switch (c.program) {
            case Program::preview:
                return fixture::run_preview(dir.path(), c.arguments, options);
            case Program::repair:
                return fixture::run_repair(dir.path(), c.arguments, options);
            case Program::veldorin:
                break;
            }
            return fixture::run_veldorin(dir.path(), c.arguments, options);
        };
        fixture::RunResult apart = run_in(separate, false);
        fixture::RunResult together = run_in(joined, true);
        EXPECT_EQ(together.exit_status, apart.exit_status);
        ASSERT_FALSE(apart.errors.empty());
        // Standard error alone holds the notes and nothing else.
        EXPECT_NE(apart.errors.front(), '\n');
        EXPECT_EQ(apart.errors.find("\n\n"), std::string::npos) << apart.errors;
        // The console with the notes put in before the line they precede,
        // on a line of their own.
        std::string expected = mask_stamps(apart.output);
        const std::size_t at = c.before_line.empty() ? expected.size() : expected.find(c.before_line);
        ASSERT_NE(at, std::string::npos) << expected;
        std::string notes = apart.errors;
        const std::string separate_dir = fs::canonical(separate.path()).string();
        const std::string joined_dir = fs::canonical(joined.path()).string();
        for (std::size_t p = notes.find(separate_dir); p != std::string::npos; p = notes.find(separate_dir, p))
            notes.replace(p, separate_dir.size(), joined_dir);
        if (at > 0 && expected[at - 1] != '\n')
            notes.insert(0, "\n");
        expected.insert(at, notes);
        EXPECT_EQ(mask_stamps(together.output), expected);
        EXPECT_EQ(together.errors, "");
        const char* const prefixes[] = {"veldorin: ", "veldorin-preview: ", "veldorin-repair: "};
        expect_notes_at_line_starts(together.output, prefixes[static_cast<int>(c.program)]);
    }
}

// The issue's own case, byte for byte: the console of a run that meets
// headers short of its index while it forwards is what it always was.
TEST(OneStream, TheConsoleOfAFailureInsideAMessageStaysAsItWas)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.area(7, "Files");
    board.message(message_to("John Doe"));
    board.message(message_to("Someone Else", 6));
    prepare(dir, board, "NAME John Doe, BOARD #7\nFROMBOARD #5, BOARD\n");
    fs::resize_file(dir / "MSGHDR.BBS", 187);
    fixture::RunResult result = run(dir);
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(mask_stamps(result.output),
              logged_failure("Processing board GENERAL" + msg_line(1, "JOHN DOE", "SYSOP") + copy_line("FILES"),
                             "File <MSGHDR.BBS> is out of step with <MSGIDX.BBS>!", 3));
    EXPECT_EQ(result.errors, "veldorin: " + fs::canonical(dir.path()).string() +
                                 "/MSGHDR.BBS: is 187 bytes, needs 374 for the 2 records of MSGIDX.BBS; "
                                 "veldorin-repair --salvage brings the base back in step\n");
}

}  // namespace
