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
using namespace std::string_literals;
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
         FAULT + "1 -> command NAME: invalid node data!",
         "veldorin: RUN.SCR:1: command NAME: invalid node data!: \"2:0/7\" is not a node address: the net is 0\n"},
        {"no FROMBOARD", "NAME John Doe, NODE 2:310/7\n\n", FAULT + "2 -> command FROMBOARD: not found!",
         "veldorin: RUN.SCR: command FROMBOARD: not found!\n"},
        {"NODE without a netmail board", "NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n",
         "Error in script file: NODE-mode demanded but invalid Netmailboard parameter given!",
         "veldorin: RUN.SCR: NODE-mode demanded but invalid Netmailboard parameter given!: the FROMBOARD on line 2 "
         "asks for NODE, and the netmail board in CONFIG.BBS is 0, which names no board of 1 to 200\n",
         "RUN.SCR", false},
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

// Where the console text of a fault does not say at which text of the
// script reading failed, its line on standard error quotes that text as
// written and says why; the console and the errorlevel stay as they are.
// Every fault the reader can give is here, those whose console text names
// the failing word already (left as they are) among them.
TEST(ScriptFaults, EachLineOnStandardErrorNamesTheTextThatFailed)
{
    struct Case {
        std::string script;
        int line;
        // "command KEYWORD: DETAIL!" as the console says it after its prefix.
        std::string fault;
        // What follows it on standard error after ": "; none when empty.
        std::string about;
    };
    const std::string from = "FROMBOARD #5, NODE\n";
    const std::string name = "NAME John Doe, NODE 7\n";
    const std::string not_address = " is not a node address: ";
    std::string names(300 * name.size(), ' ');
    for (std::size_t i = 0; i < 300; ++i)
        names.replace(i * name.size(), name.size(), name);
    std::string boards;
    for (int i = 0; i < 200; ++i)
        boards += from;
    const std::string node = "command NAME: invalid node data!";
    const std::string group = "command NAME: invalid group data!!";
    const std::string board = "command NAME: invalid board!";
    const std::string scanned = "command FROMBOARD: invalid board definition!!";
    const std::string pointnet = "command POINTNET: invalid net data!";
    const Case cases[] = {
        // The reader: keywords and statements.
        {"FOO bar\n", 1, "command FOO: unknown!", ""},
        {"=NAME John Doe, NODE 7\n", 1, "command : unknown!", "reading stopped at \"=NAME John Doe, NODE 7\""},
        {name + from + "DISPLAYLOG NO\n\nDISPLAYLOG YES\n", 5, "command DISPLAYLOG: defined twice!",
         "first given on line 3"},
        // NAME.
        {names + "NAME Jane Roe, NODE 7\n", 301, "command NAME: more than 300 name entries!", ""},
        {"NAME  ; nobody\n", 1, "command NAME: missing parameter!", ""},
        {"NAME John Doe NODE 2:310/7\n", 1, "command NAME: invalid name data!",
         "the name \"John Doe NODE 2:310/7\" is not ended by ',' or '@'"},
        {"NAME Johann Sebastian Bach Von Eisenach Zu Leipzig, NODE 7\n", 1, "command NAME: invalid name data!",
         "the name \"Johann Sebastian Bach Von Eisenach Zu Leipzig\" is longer than 35 characters"},
        {"NAME John Doe @1 NODE 7\n", 1, group, "\"NODE\" is not a group (@1 to @200); a ',' ends the groups"},
        {"NAME John Doe @0, NODE 7\n", 1, group, "\"@0\" is not a group (@1 to @200)"},
        {"NAME John Doe @201, NODE 7\n", 1, group, "\"@201\" is not a group (@1 to @200)"},
        {"NAME John Doe @65536, NODE 7\n", 1, group,
         "\"@65536\" is not a group (@1 to @200): 65536 is read as 0 (numbers are taken modulo 65536)"},
        {"NAME John Doe @65535, NODE 7\n", 1, group,
         "\"@65535\" is not a group (@1 to @200): 65535 is read as -1 (numbers are taken modulo 65536, as signed "
         "16-bit values)"},
        {"NAME John Doe @1 @2 @3 @4 @5 @6 @7 @8 @9 @10 @11, NODE 7\n", 1, "command NAME: too many groups defined!!",
         "\"@11\" is group 11; a statement lists at most 10"},
        {"NAME John Doe, NODE 7 NODE 8\n", 1, "command NAME: NODE parameter given twice!", ""},
        {"NAME John Doe, BOARD #5 BOARD #6\n", 1, "command NAME: BOARD parameter given twice!", ""},
        {"NAME John Doe, FILE A.TXT FILE B.TXT\n", 1, "command NAME: FILE parameter given twice!", ""},
        {"NAME John Doe, NODE 0:310/7\n", 1, node, "\"0:310/7\"" + not_address + "the zone is 0"},
        {"NAME John Doe, NODE :310/7\n", 1, node, "\":310/7\"" + not_address + "the zone is missing"},
        {"NAME John Doe, NODE 256:310/7\n", 1, node,
         "\"256:310/7\"" + not_address + "the zone 256 is read as 0 (a zone is one byte)"},
        {"NAME John Doe, NODE 65536:310/7\n", 1, node,
         "\"65536:310/7\"" + not_address + "the zone 65536 is read as 0 (a zone is one byte)"},
        {"NAME John Doe, NODE 2:0/7 KEEP\n", 1, node, "\"2:0/7\"" + not_address + "the net is 0"},
        {"NAME John Doe, NODE 2:/7\n", 1, node, "\"2:/7\"" + not_address + "the net is missing"},
        {"NAME John Doe, NODE 2:65535/7\n", 1, node,
         "\"2:65535/7\"" + not_address +
             "the net 65535 is read as -1 (numbers are taken modulo 65536, as signed 16-bit values)"},
        {"NAME John Doe, NODE 2:65536/7\n", 1, node,
         "\"2:65536/7\"" + not_address + "the net 65536 is read as 0 (numbers are taken modulo 65536)"},
        {"NAME John Doe, NODE 2:310/65535\n", 1, node,
         "\"2:310/65535\"" + not_address +
             "the node 65535 is read as -1 (numbers are taken modulo 65536, as signed 16-bit values)"},
        {"NAME John Doe, NODE 2:310/40000, KEEP\n", 1, node,
         "\"2:310/40000\"" + not_address +
             "the node 40000 is read as -25536 (numbers are taken modulo 65536, as signed 16-bit values)"},
        {"NAME John Doe, NODE 2:310/7.65535\n", 1, node,
         "\"2:310/7.65535\"" + not_address +
             "the point 65535 is read as -1 (numbers are taken modulo 65536, as signed 16-bit values)"},
        {"NAME John Doe, NODE 2:310/12345678\n", 1, node,
         "\"2:310/12345678\"" + not_address + "12345678 has more than six digits"},
        {"NAME John Doe, BOARD Privmal\n", 1, board, "no board in CONFIG.BBS is named \"Privmal\""},
        {"NAME John Doe, BOARD gen\n", 1, board,
         "no board in CONFIG.BBS is named \"gen\" (board #5 is \"General\", which #5 names)"},
        {"NAME John Doe, BOARD Fidonet\n", 1, board,
         "no board in CONFIG.BBS is named \"Fidonet\" (board #8 is \"Fidonet Chat\", which #8 names)"},
        {"NAME John Doe, BOARD #9\n", 1, board, "\"#9\": board 9 is not set up in CONFIG.BBS"},
        {"NAME John Doe, BOARD #2000\n", 1, board,
         "\"#2000\": board 200 is not set up in CONFIG.BBS; only the first three digits of a board number are read"},
        {"NAME John Doe, BOARD #201\n", 1, board, "\"#201\" is not a board number (#1 to #200)"},
        {"NAME John Doe, BOARD #1a\n", 1, board, "\"#1a\" is not a board number (#1 to #200)"},
        {"NAME John Doe, BOARD, KEEP\n", 1, board, "no board follows BOARD"},
        {"NAME John Doe, NODE 7 KEEP\n", 1, "command NAME: invalid keyword <KEEP>!", ""},
        {"NAME John Doe,, NODE 7\n", 1, "command NAME: no mode data given!!", "reading stopped at \", NODE 7\""},
        {"NAME John Doe,\n", 1, "command NAME: no mode data given!!", "reading stopped at the end of the line"},
        {"NAME John Doe, NODE 7, KEEP DELETE\n", 1, "command NAME: only one what-to-do-with-orig-message-flag allowed!",
         "\"DELETE\" after KEEP: a NAME takes KEEP or DELETE, not both"},
        {"NAME John Doe, NODE 7, delete keep\n", 1,
         "command NAME: only one what-to-do-with-orig-message-flag allowed!",
         "\"keep\" after DELETE: a NAME takes KEEP or DELETE, not both"},
        {"NAME John Doe, NODE 7, KEPP\n", 1, "command NAME: invalid what-to-do-with-orig-message-flag!",
         "\"KEPP\" is neither KEEP nor DELETE"},
        {"NAME John Doe, NODE 7"s + '\0' + " what follows\n", 1, "command NAME: invalid token!",
         "reading stopped at a NUL byte, which ends the line"},
        // FROMBOARD.
        {name + boards + from, 202, "command FROMBOARD: more than 200 FROMBOARD entries!", ""},
        {name + "FROMBOARD\n", 2, "command FROMBOARD: missing parameter!", ""},
        {name + "FROMBOARD Generl, NODE\n", 2, scanned, "no board in CONFIG.BBS is named \"Generl\""},
        {name + "FROMBOARD #0, NODE\n", 2, scanned, "\"#0\" is not a board number (#1 to #200)"},
        {name + "FROMBOARD #3, NODE\n", 2, scanned, "\"#3\": board 3 is not set up in CONFIG.BBS"},
        {name + "FROMBOARD #5 @x, NODE\n", 2, "command FROMBOARD: invalid group data!!",
         "\"@x\" is not a group (@1 to @200)"},
        {name + "FROMBOARD General Chat, NODE\n", 2, "command FROMBOARD: invalid token!",
         "reading stopped at \"Chat, NODE\""},
        {name + "FROMBOARD #5, NODES\n", 2, "command FROMBOARD: invalid mode flag <NODES>!", ""},
        {name + "FROMBOARD #5 ; all of it\n", 2, "command FROMBOARD: missing mode flag!",
         "reading stopped at the ';' that ends the statement"},
        {name + "FROMBOARD #5, BOARD, PRIVATE KILL\n", 2, "command FROMBOARD: missing NODE-mode flag!",
         "the netmail flags \"PRIVATE KILL\" need NODE among the mode flags"},
        {name + "FROMBOARD #5, NODE, CRASH\n", 2, "command FROMBOARD: invalid netmail-msg flag <CRASH>!", ""},
        {name + "FROMBOARD #5 General, NODE" + "\n", 2, "command FROMBOARD: invalid token!",
         "reading stopped at \"General, NODE\""},
        // The switches.
        {"DISPLAYLOG\n", 1, "command DISPLAYLOG: missing parameter!", ""},
        {"DISPLAYLOG YSE\n", 1, "command DISPLAYLOG: invalid parameter!", "\"YSE\" is neither YES nor NO"},
        {"FORWARDTEXT=NO\n", 1, "command FORWARDTEXT: invalid parameter!", "\"=NO\" is neither YES nor NO"},
        {"KEEPORIGINAL JA\n", 1, "command KEEPORIGINAL: invalid parameter!", "\"JA\" is neither YES nor NO"},
        {"POINTNET\n", 1, "command POINTNET: missing parameter!", ""},
        {"POINTNET abc\n", 1, pointnet, "\"abc\" is not a net (1 to 32767)"},
        {"POINTNET 0 ; none\n", 1, pointnet, "\"0\" is not a net (1 to 32767)"},
        {"POINTNET 1234567\n", 1, pointnet, "\"1234567\" has more than six digits"},
        {"POINTNET 65536\n", 1, pointnet,
         "\"65536\" is not a net (1 to 32767): 65536 is read as 0 (numbers are taken modulo 65536)"},
        {"POINTNET 40000\n", 1, pointnet,
         "\"40000\" is not a net (1 to 32767): 40000 is read as -25536 (numbers are taken modulo 65536, as signed "
         "16-bit values)"},
        // A long text is cut in the quote, not in the console.
        {"NAME John Doe, BOARD " + std::string(70, 'X') + "\n", 1, board,
         "no board in CONFIG.BBS is named \"" + std::string(60, 'X') + "...\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.substr(0, 200));
        fixture::TempDir dir;
        fixture::Board board_of_run = standard_board();
        board_of_run.area(8, "Fidonet Chat").message(message_to("John Doe"));
        prepare(dir, board_of_run, c.script);
        // The file of the FILE item read before the fault is there already.
        create_empty(dir, {"A.TXT"});
        const Snapshot before = snapshot(dir);
        fixture::RunResult result = fixture::run_veldorin(dir.path(), {"RUN.SCR"});
        const std::string at = std::to_string(c.line);
        EXPECT_EQ(result.exit_status, 4);
        EXPECT_EQ(mask_stamps(result.output), banner() + failure_lines(FAULT + at + " -> " + c.fault, 4));
        EXPECT_EQ(result.errors,
                  "veldorin: RUN.SCR:" + at + ": " + c.fault + (c.about.empty() ? "" : ": " + c.about) + "\n");
        EXPECT_EQ(snapshot(dir), before);
    }

    // The checks of the whole script name the FROMBOARD that asked for NODE
    // and what CONFIG.BBS says.
    struct EndCase {
        fixture::Board board;
        std::string fault;
        std::string about;
    };
    fixture::Board no_netmail_board = standard_board();
    no_netmail_board.netmail_board(0);
    fixture::Board no_address = standard_board();
    no_address.own_address(2, 0, 4);
    const EndCase end_cases[] = {
        {no_netmail_board, "NODE-mode demanded but invalid Netmailboard parameter given!",
         "the FROMBOARD on line 3 asks for NODE, and the netmail board in CONFIG.BBS is 0, which names no board of 1 "
         "to 200"},
        {no_address, "NODE-mode demanded but invalid matrix adress given!",
         "the FROMBOARD on line 3 asks for NODE, and CONFIG.BBS gives this system's address as 2:0/4, whose zone and "
         "net must not be 0"},
    };
    for (const EndCase& c : end_cases) {
        SCOPED_TRACE(c.fault);
        fixture::TempDir dir;
        prepare(dir, c.board, name + "FROMBOARD #5, BOARD\nFROMBOARD #5, FILE NODE\nFROMBOARD #6, NODE\n");
        fixture::RunResult result = fixture::run_veldorin(dir.path(), {"RUN.SCR"});
        EXPECT_EQ(result.exit_status, 4);
        EXPECT_EQ(mask_stamps(result.output), banner() + failure_lines("Error in script file: " + c.fault, 4));
        EXPECT_EQ(result.errors, "veldorin: RUN.SCR: " + c.fault + ": " + c.about + "\n");
    }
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
        std::size_t at = c.before_line.empty() ? expected.size() : expected.find(c.before_line);
        ASSERT_NE(at, std::string::npos) << expected;
        std::string notes = apart.errors;
        const std::string separate_dir = fs::canonical(separate.path()).string();
        const std::string joined_dir = fs::canonical(joined.path()).string();
        for (std::size_t p = notes.find(separate_dir); p != std::string::npos; p = notes.find(separate_dir, p))
            notes.replace(p, separate_dir.size(), joined_dir);
        // The line end the program puts first, where the console line was
        // open, goes in on its own (GCC 12 at -O3 warns on an insert at 0).
        if (at > 0 && expected[at - 1] != '\n')
            expected.insert(at++, 1, '\n');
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
