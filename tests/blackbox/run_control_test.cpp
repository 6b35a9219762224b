// Run control seen from outside: banner, command line, CONFIG.BBS intake, the
// start and finish lines, the failure lines and the exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base_check.h"
#include "board_builder.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using fixture::banner;
using fixture::failure_lines;
using fixture::mask_stamps;

// The separators are 79 characters wide plus the newline. Outputs are compared as whole strings,
// so one character more or less here fails every test that expects a logged board pass.
const std::string PLUS_LINE = std::string(79, '+') + "\n";
const std::string MINUS_LINE = std::string(79, '-') + "\n";
// Spelling and spacing must match the program's output byte for byte. The placeholders are what
// mask_stamps leaves in place of the real date and time, so this line can only be compared with
// masked output. StampsShowTodayInTheirFixedForms repeats the wording in its regex.
const std::string START_LINE = "Process of forwarding mail startet  at   <DATE>   <TIME>\n";
const std::string FINISH_LINE = "Process of forwarding mail finished at   <DATE>   <TIME>\n";

// Own address 2:310/4, netmail board 1 and a general board 5 with one message
// for John Doe.
fixture::Board john_board()
{
    // Of the message only the board is set; sender and addressee come from the defaults of
    // fixture::Message, which the log shows as SYSOP and JOHN DOE. Scripts naming John Doe
    // therefore match and scripts naming Nobody do not.
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(5, "General");
    fixture::Message m;
    m.board = 5;
    board.message(m);
    return board;
}

// The board pass lines of a run over one board entry in which nothing is forwarded.
std::string idle_pass(const std::string& board_name)
{
    // The name has to be passed as the log prints it, in upper case: area "General" is expected as
    // "GENERAL". The count text starts with a newline because the "Processing board" line is left
    // open until something follows it.
    return PLUS_LINE + "Processing board " + board_name + "\n0 messages forwarded\n" + MINUS_LINE +
           "Total amount of messages being forwarded: 0\n" + PLUS_LINE;
}

fixture::RunResult run_in(const fixture::TempDir& dir, const std::string& script)
{
    // Only the script is written here, so the caller must have put the board files into the
    // directory before, and any damage to them must also be done by then.
    fixture::write_file(dir / "RUN.SCR", script);
    return fixture::run_veldorin(dir.path(), {"RUN.SCR"});
}

TEST(Banner, IsPrintedBeforeEverythingElseAndOnItsOwnWhenNothingIsLogged)
{
    fixture::TempDir dir;
    john_board().write(dir.path());
    // Nobody matches no message and DISPLAYLOG NO drops the start, board and finish lines, so
    // nothing but the banner can remain.
    fixture::RunResult run = run_in(dir, "NAME Nobody, NODE 7\nFROMBOARD #5, NODE\nDISPLAYLOG NO\n");
    EXPECT_EQ(run.exit_status, 0);
    // The banner is spelled out here instead of taken from fixture::banner(), which the other
    // tests rely on. A change of the banner text has to be made in both places.
    EXPECT_EQ(run.output, "VELDORIN v1.0     QuickBBS mail forwarder for FidoNet\n\n");
}

TEST(CommandLine, ArgumentCountIsCheckedBeforeAnyFileIsTouched)
{
    // A complete board and a script whose FILE item would be created if the
    // script were read: with the wrong number of arguments nothing happens.
    const std::vector<std::vector<std::string>> argument_lists = {
        {},
        {"RUN.SCR", "RUN.SCR"},
        {"RUN.SCR", "x", "y"},
    };
    // The lists hold 0, 2 and 3 arguments, on both sides of the single script path the program
    // accepts.
    for (const std::vector<std::string>& arguments : argument_lists) {
        SCOPED_TRACE(arguments.size());
        fixture::TempDir dir;
        fixture::Board board = john_board();
        board.write(dir.path());
        fixture::write_file(dir / "RUN.SCR",
                            std::string("NAME John Doe, NODE 7 FILE OUT.TXT\nFROMBOARD #5, NODE FILE\n"));
        fixture::RunResult run = fixture::run_veldorin(dir.path(), arguments);
        EXPECT_EQ(run.exit_status, 6);
        // The failure block is written out in full rather than built by failure_lines, which pins
        // down the blank lines, the double spaces around the stamp and the bell character.
        EXPECT_EQ(mask_stamps(run.output),
                  banner() +
                      "\nInvalid amount of arguments!\n"
                      "\nProgram terminated with errorlevel 6  at  <DATE>  <TIME>\n"
                      "\n\n\aHey, GUY. Come on! Read the docs!\n");
        EXPECT_FALSE(fs::exists(dir / "OUT.TXT"));
        // John Doe has a message on board 5, so a run that did go ahead would add a netmail
        // header. Unchanged header and index bytes show that it did not.
        EXPECT_EQ(fixture::read_file(dir / "MSGHDR.BBS"), board.header_bytes());
        EXPECT_EQ(fixture::read_file(dir / "MSGIDX.BBS"), board.index_bytes());
    }
}

TEST(CommandLine, WrongArgumentCountWinsOverMissingConfig)
{
    fixture::TempDir dir;  // empty: no CONFIG.BBS, no script
    // Two faults are present at once: the missing CONFIG.BBS alone would give level 3, so level 6
    // proves which check comes first.
    fixture::RunResult run = fixture::run_veldorin(dir.path(), {"A.SCR", "B.SCR"});
    EXPECT_EQ(run.exit_status, 6);
    EXPECT_EQ(mask_stamps(run.output), banner() + failure_lines("Invalid amount of arguments!", 6));
}

// ---------------------------------------------------------------------------
// CONFIG.BBS intake

struct ConfigCase {
    const char* title;
    // Called on a complete board directory before the script is written, so the change it makes to
    // CONFIG.BBS is the only difference from a run that succeeds.
    void (*prepare)(const fs::path& dir);
    int level;             // 0: the run goes through
    // Null for the cases that go through; the test reads it only when level is not 0.
    const char* message;   // the failure text when level is not 0
};

void config_missing(const fs::path& dir) { fs::remove(dir / "CONFIG.BBS"); }
// One byte below the 9711 the program needs, the tightest case that must count as a read error and
// not as a failed open.
void config_short(const fs::path& dir) { fs::resize_file(dir / "CONFIG.BBS", 9710); }
void config_empty(const fs::path& dir) { fs::resize_file(dir / "CONFIG.BBS", 0); }
void config_longer(const fs::path& dir)
{
    std::vector<unsigned char> bytes = fixture::read_file(dir / "CONFIG.BBS");
    // resize fills only the bytes it adds, so the leading part of the image keeps its contents and
    // the run must behave as with an unchanged file.
    bytes.resize(9711 + 5000, 0xFF);  // trailing bytes that would name boards and break addresses
    fixture::write_file(dir / "CONFIG.BBS", bytes);
}
void config_lower_case(const fs::path& dir) { fs::rename(dir / "CONFIG.BBS", dir / "config.bbs"); }
void config_mixed_case(const fs::path& dir) { fs::rename(dir / "CONFIG.BBS", dir / "Config.Bbs"); }
void config_directory(const fs::path& dir)
{
    // On Linux a directory can be opened read-only and fails only when read. Expecting "Can't
    // open" rather than "Error when reading" therefore requires the program to refuse a directory
    // as such.
    fs::remove(dir / "CONFIG.BBS");
    fs::create_directory(dir / "CONFIG.BBS");
}
void config_lower_case_directory(const fs::path& dir)
{
    // Combines the two special forms: the search that ignores case may find this name, yet a
    // directory must still be reported as a file that can't be opened, under the upper-case name.
    fs::remove(dir / "CONFIG.BBS");
    fs::create_directory(dir / "config.bbs");
}

TEST(ConfigIntake, FailuresAndAcceptedForms)
{
    // A file that is absent or a directory gives the open message, one that is too short the read
    // message; both end with level 3. The last three rows must give the same output as an
    // untouched board.
    const ConfigCase cases[] = {
        {"missing", config_missing, 3, "Can't open file <CONFIG.BBS>!"},
        {"9710 bytes", config_short, 3, "Error when reading from file <CONFIG.BBS>!"},
        {"empty", config_empty, 3, "Error when reading from file <CONFIG.BBS>!"},
        {"a directory", config_directory, 3, "Can't open file <CONFIG.BBS>!"},
        {"a lower-case directory", config_lower_case_directory, 3, "Can't open file <CONFIG.BBS>!"},
        {"longer than 9711 bytes", config_longer, 0, nullptr},
        {"named config.bbs", config_lower_case, 0, nullptr},
        {"named Config.Bbs", config_mixed_case, 0, nullptr},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.title);
        fixture::TempDir dir;
        john_board().write(dir.path());
        c.prepare(dir.path());
        fixture::RunResult run = run_in(dir, "NAME Nobody, NODE 7\nFROMBOARD #5, NODE\n");
        EXPECT_EQ(run.exit_status, c.level);
        if (c.level != 0) {
            EXPECT_EQ(mask_stamps(run.output), banner() + failure_lines(c.message, c.level));
        } else {
            // The whole log is compared, not just the exit status, so the board name GENERAL also
            // shows that the board records were read correctly from the altered file.
            EXPECT_EQ(mask_stamps(run.output),
                      banner() + START_LINE + idle_pass("GENERAL") + FINISH_LINE);
        }
    }
}

TEST(ConfigIntake, ConfigIsReadBeforeTheScript)
{
    // Neither CONFIG.BBS nor the script exists: the CONFIG.BBS failure is the one reported.
    fixture::TempDir dir;
    // A script that can't be opened would end with level 4, so level 3 shows that CONFIG.BBS is
    // tried first.
    fixture::RunResult run = fixture::run_veldorin(dir.path(), {"NOSUCH.SCR"});
    EXPECT_EQ(run.exit_status, 3);
    EXPECT_EQ(mask_stamps(run.output), banner() + failure_lines("Can't open file <CONFIG.BBS>!", 3));
}

TEST(ConfigIntake, OnlyTheFirst9711BytesCount)
{
    // The bytes behind the board records would read as a netmail board and an
    // address if the intake looked past them; the run uses only the image.
    fixture::TempDir dir;
    fixture::Board board = john_board();
    // Makes the file 10411 bytes long, which gives the loop below the offsets 9711 to 10410 to
    // overwrite while the image itself stays as built.
    board.config_size(9711 + 700);
    board.write(dir.path());
    std::vector<unsigned char> bytes = fixture::read_file(dir / "CONFIG.BBS");
    for (std::size_t i = 9711; i < bytes.size(); ++i)
        bytes[i] = 'X';
    fixture::write_file(dir / "CONFIG.BBS", bytes);
    fixture::RunResult run = run_in(dir, "NAME John Doe, NODE 7\nFROMBOARD #5, NODE\nDISPLAYLOG NO\n");
    // One message was forwarded, so netmail board 1 was still found despite the altered tail.
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output, banner());
    fixture::expect_base_consistent(dir.path());
    fixture::Base base = fixture::read_base(dir.path());
    // Header 0 is the original message and header 1 the netmail copy added behind it. The
    // assertion stops the test before headers[1] is read if no copy exists.
    ASSERT_EQ(base.headers.size(), 2u);
    // The copy carries the board's own address 2:310/4 as its origin, which the program can only
    // have taken from CONFIG.BBS.
    EXPECT_EQ(base.headers[1].orig_zone, 2);
    EXPECT_EQ(base.headers[1].orig_net, 310);
    EXPECT_EQ(base.headers[1].orig_node, 4);
}

// ---------------------------------------------------------------------------
// Start and finish lines

TEST(LogLines, StartAndFinishFrameARunThatForwardsNothing)
{
    fixture::TempDir dir;
    fixture::Board board = john_board();
    board.write(dir.path());
    fixture::RunResult run = run_in(dir, "NAME Nobody, NODE 7\nFROMBOARD #5, NODE\n");
    // Status 0 means that nothing was forwarded, not merely that no error occurred; a successful
    // run that forwards ends with 1.
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(mask_stamps(run.output), banner() + START_LINE + idle_pass("GENERAL") + FINISH_LINE);
    // Nothing forwarded: the message base stays exactly as it was.
    EXPECT_EQ(fixture::read_file(dir / "MSGINFO.BBS"), board.info_bytes());
    EXPECT_EQ(fixture::read_file(dir / "MSGIDX.BBS"), board.index_bytes());
    EXPECT_EQ(fixture::read_file(dir / "MSGHDR.BBS"), board.header_bytes());
    EXPECT_EQ(fixture::read_file(dir / "MSGTOIDX.BBS"), board.to_index_bytes());
    EXPECT_EQ(fixture::read_file(dir / "MSGTXT.BBS"), board.text_bytes());
}

TEST(LogLines, StartAndFinishFrameARunThatForwards)
{
    fixture::TempDir dir;
    john_board().write(dir.path());
    fixture::RunResult run = run_in(dir, "NAME John Doe, NODE 7\nFROMBOARD #5, NODE\nDISPLAYLOG YES\n");
    EXPECT_EQ(run.exit_status, 1);
    // Inside a board pass the texts begin with a newline instead of ending with one, so the line
    // before stays open. The base held one message, No. 1, so the netmail copy appended to it
    // becomes No. 2.
    EXPECT_EQ(mask_stamps(run.output),
              banner() + START_LINE + PLUS_LINE + "Processing board GENERAL" +
                  "\nMsg (No. 1) to JOHN DOE from SYSOP" +
                  "\n  Forwarding as netmail-message No. 2" + "\n1 messages forwarded\n" + MINUS_LINE +
                  "Total amount of messages being forwarded: 1\n" + PLUS_LINE + FINISH_LINE);
    fixture::expect_base_consistent(dir.path());
}

TEST(LogLines, DisplaylogNoSilencesStartAndFinishButNotTheFailureLines)
{
    {
        fixture::TempDir dir;
        john_board().write(dir.path());
        fixture::RunResult run = run_in(dir, "NAME John Doe, NODE 7\nFROMBOARD #5, NODE\nDISPLAYLOG NO\n");
        EXPECT_EQ(run.exit_status, 1);
        // With the log off no stamp is printed, so the raw output is compared without masking.
        EXPECT_EQ(run.output, banner());
        fixture::expect_base_consistent(dir.path());
    }
    {
        fixture::TempDir dir;
        john_board().write(dir.path());
        // CONFIG.BBS stays intact, so the run gets past the intake and fails only when it needs
        // the message base.
        fs::remove(dir / "MSGHDR.BBS");
        // The value is given in lower case here; the missing start line in the expected output
        // shows that "no" works like "NO".
        fixture::RunResult run = run_in(dir, "NAME John Doe, NODE 7\nFROMBOARD #5, NODE\nDISPLAYLOG no\n");
        EXPECT_EQ(run.exit_status, 3);
        EXPECT_EQ(mask_stamps(run.output), banner() + failure_lines("Can't open file <MSGHDR.BBS>!", 3));
    }
    {
        // A script fault is found before DISPLAYLOG NO could take effect
        // anyway; its lines are printed all the same.
        fixture::TempDir dir;
        john_board().write(dir.path());
        fixture::RunResult run = run_in(dir, "DISPLAYLOG NO\nNAME John Doe\n");
        EXPECT_EQ(run.exit_status, 4);
        EXPECT_EQ(mask_stamps(run.output),
                  banner() +
                      failure_lines("Error in script file, line 2 -> command NAME: invalid name data!", 4));
    }
}

TEST(LogLines, FailureAfterTheStartLineReplacesTheFinishLine)
{
    fixture::TempDir dir;
    john_board().write(dir.path());
    fs::remove(dir / "MSGHDR.BBS");
    fixture::RunResult run = run_in(dir, "NAME John Doe, NODE 7\nFROMBOARD #5, NODE\n");
    EXPECT_EQ(run.exit_status, 3);
    // The start line appears although the message base can't be opened, so it is printed before
    // that step. After the failure the program ends without a finish line.
    EXPECT_EQ(mask_stamps(run.output),
              banner() + START_LINE + failure_lines("Can't open file <MSGHDR.BBS>!", 3));
}

TEST(LogLines, FailureInsideABoardEndsTheOpenLine)
{
    // The message's text blocks are gone, so reading its text fails while the
    // "Processing board" and "Msg" lines are open. The header points past the
    // end of MSGTXT.BBS before the run, so the base is not checked.
    fixture::TempDir dir;
    john_board().write(dir.path());
    // An empty file still opens, so the failure moves from opening the base to reading the text of
    // a message that has already matched.
    fixture::write_file(dir / "MSGTXT.BBS", std::string());
    fixture::RunResult run = run_in(dir, "NAME John Doe, NODE 7\nFROMBOARD #5, NODE\n");
    EXPECT_EQ(run.exit_status, 3);
    // The failure text itself begins with a newline. Here it closes the open "Msg" line; after a
    // finished line, as in the test above, the same newline shows as a blank line.
    EXPECT_EQ(mask_stamps(run.output),
              banner() + START_LINE + PLUS_LINE + "Processing board GENERAL" +
                  "\nMsg (No. 1) to JOHN DOE from SYSOP" +
                  failure_lines("Error when reading file <MSGTXT.BBS>!", 3));
}

// The date form of the stamps, computed here independently of the program.
std::string expected_date(std::time_t moment)
{
    // A fixed English table, so the expected month does not depend on the locale the tests run in.
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    localtime_r(&moment, &local);
    // The day has no leading zero, while the year is always two digits, built one at a time to
    // keep a zero in front: 2007 gives 200 % 10 = 0 and 2007 % 10 = 7, so 5 March 2007 becomes "5
    // Mar 07".
    return std::to_string(local.tm_mday) + " " + months[local.tm_mon] + " " +
           std::to_string((local.tm_year + 1900) / 10 % 10) + std::to_string((local.tm_year + 1900) % 10);
}

TEST(LogLines, StampsShowTodayInTheirFixedForms)
{
    fixture::TempDir dir;
    john_board().write(dir.path());
    // The clock is read on both sides of the run because midnight may pass in between; a stamp may
    // then show either day.
    std::time_t before = std::time(nullptr);
    fixture::RunResult run = run_in(dir, "NAME Nobody, NODE 7\nFROMBOARD #5, NODE\n");
    std::time_t after = std::time(nullptr);
    ASSERT_EQ(run.exit_status, 0);

    // Group 2 is the date, groups 3 to 5 are hours, minutes and seconds. The date group also
    // accepts blanks, so a surplus blank in front of the date ends up in it and fails the
    // comparison below.
    const std::regex line_form(
        "Process of forwarding mail (startet  at|finished at)   ([0-9A-Za-z ]+)   "
        "([0-9]{2}):([0-9]{2}):([0-9]{2})\n");
    // The matches hold iterators into run.output, so run must stay alive and unchanged while they
    // are used.
    std::vector<std::smatch> lines;
    for (std::sregex_iterator it(run.output.begin(), run.output.end(), line_form), end; it != end; ++it)
        lines.push_back(*it);
    ASSERT_EQ(lines.size(), 2u) << run.output;
    for (const std::smatch& line : lines) {
        std::string date = line[2].str();
        EXPECT_TRUE(date == expected_date(before) || date == expected_date(after)) << date;
        EXPECT_LE(std::stoi(line[3].str()), 23);
        EXPECT_LE(std::stoi(line[4].str()), 59);
        // 60 is allowed because the seconds of a broken-down time may reach it in a leap second.
        EXPECT_LE(std::stoi(line[5].str()), 60);
    }
}

TEST(LogLines, FailureStampsHaveTheirFixedForms)
{
    fixture::TempDir dir;
    std::time_t before = std::time(nullptr);
    // An empty directory is enough: the argument count is checked first, so the run fails with
    // level 6 without needing a board.
    fixture::RunResult run = fixture::run_veldorin(dir.path(), {});
    std::time_t after = std::time(nullptr);
    std::smatch match;
    // The failure stamp puts two blanks around the date, where the start and finish lines have
    // three.
    const std::regex line_form("\nProgram terminated with errorlevel 6  at  ([0-9A-Za-z ]+)  "
                               "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\n");
    ASSERT_TRUE(std::regex_search(run.output, match, line_form)) << run.output;
    EXPECT_TRUE(match[1].str() == expected_date(before) || match[1].str() == expected_date(after))
        << match[1].str();
}

// ---------------------------------------------------------------------------
// Exit status and the failure lines

TEST(ExitStatus, OneForAnyNumberOfForwardedMessages)
{
    // The status is a flag and not a count: 3 or 100 forwarded messages must still give 1.
    for (int count : {1, 3, 100}) {
        SCOPED_TRACE(count);
        fixture::TempDir dir;
        fixture::Board board;
        board.netmail_board(1).area(1, "Netmail").area(5, "General");
        for (int i = 0; i < count; ++i) {
            fixture::Message m;
            m.board = 5;
            board.message(m);
        }
        board.write(dir.path());
        fixture::RunResult run = run_in(dir, "NAME John Doe, NODE 7\nFROMBOARD #5, NODE\nDISPLAYLOG NO\n");
        EXPECT_EQ(run.exit_status, 1);
        fixture::expect_base_consistent(dir.path());
        // Forwarding leaves the original in place and adds one netmail copy per message, so 3
        // messages end as 6 headers and 100 as 200.
        EXPECT_EQ(fixture::read_base(dir.path()).headers.size(), static_cast<std::size_t>(2 * count));
    }
}

TEST(ExitStatus, ZeroWhenNothingIsForwarded)
{
    struct Case {
        const char* title;
        std::string script;
    };
    // The second script looks at board 1, which exists but is empty. In the third the name offers
    // only NODE while the board entry allows only BOARD, so John Doe's message matches but has no
    // way to go.
    const Case cases[] = {
        {"nobody listed matches", "NAME Jane Roe, NODE 7\nFROMBOARD #5, NODE\n"},
        {"the board holds no message for the entry", "NAME John Doe, NODE 7\nFROMBOARD #1, NODE\n"},
        {"no way of forwarding fits", "NAME John Doe, NODE 7\nFROMBOARD #5, BOARD\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        fixture::TempDir dir;
        fixture::Board board = john_board();
        board.write(dir.path());
        // The appended line relies on each script above ending with a newline; otherwise
        // DISPLAYLOG would become part of the FROMBOARD line.
        fixture::RunResult run = run_in(dir, c.script + "DISPLAYLOG NO\n");
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.output, banner());
        EXPECT_EQ(fixture::read_file(dir / "MSGINFO.BBS"), board.info_bytes());
        EXPECT_EQ(fixture::read_file(dir / "MSGIDX.BBS"), board.index_bytes());
    }
}

TEST(FailureLines, BellLineOnlyForLevelsFourAndSix)
{
    const std::string bell = "\n\n\aHey, GUY. Come on! Read the docs!\n";
    struct Case {
        int level;
        std::vector<std::string> arguments;
        bool with_config;
        std::string message;
    };
    // One case for each failure level, each provoked at a different stage: CONFIG.BBS, the script,
    // the command line.
    const Case cases[] = {
        {3, {"RUN.SCR"}, false, "Can't open file <CONFIG.BBS>!"},
        {4, {"RUN.SCR"}, true, "Error in script file, line 1 -> command BOGUS: unknown!"},
        {6, {}, true, "Invalid amount of arguments!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        fixture::TempDir dir;
        if (c.with_config)
            john_board().write(dir.path());
        // The faulty script is present in all three cases. At level 3 and level 6 it must not be
        // reported, because the run ends before reading it.
        fixture::write_file(dir / "RUN.SCR", std::string("BOGUS\n"));
        fixture::RunResult run = fixture::run_veldorin(dir.path(), c.arguments);
        EXPECT_EQ(run.exit_status, c.level);
        // Put together by hand instead of through failure_lines, so that the bell line is decided
        // by this test alone.
        std::string expected = banner() + "\n" + c.message + "\n\nProgram terminated with errorlevel " +
                               std::to_string(c.level) + "  at  <DATE>  <TIME>\n";
        if (c.level != 3)
            expected += bell;
        EXPECT_EQ(mask_stamps(run.output), expected);
    }
    // A level 3 failure after the base was opened prints no bell line either.
    fixture::TempDir dir;
    john_board().write(dir.path());
    fs::remove(dir / "MSGTXT.BBS");
    fixture::RunResult run = run_in(dir, "NAME John Doe, NODE 7\nFROMBOARD #5, NODE\nDISPLAYLOG NO\n");
    EXPECT_EQ(run.exit_status, 3);
    // Only the bell character is searched for; the wording of this failure does not matter here.
    EXPECT_EQ(run.output.find('\a'), std::string::npos);
}

TEST(FailureLines, TextsLongerThan163CharactersAreCut)
{
    // "Can't open script file <" and ">!" take 26 characters.
    for (std::size_t length : {137u, 138u, 139u, 200u, 250u}) {
        SCOPED_TRACE(length);
        fixture::TempDir dir;
        john_board().write(dir.path());
        std::string path(length, 'P');
        fixture::RunResult run = fixture::run_veldorin(dir.path(), {path});
        std::string full = "Can't open script file <" + path + ">!";
        std::string shown = full.substr(0, 163);
        EXPECT_EQ(run.exit_status, 4);
        EXPECT_EQ(mask_stamps(run.output), banner() + failure_lines(shown, 4));
        // Guards the boundary: if the fixed text changed length, 137 would no longer be the
        // longest path that fits, and the cases would miss the edge.
        if (length == 137) {
            EXPECT_EQ(shown, full);
        }
    }
}

TEST(FailureLines, LongScriptFaultTextIsCutToo)
{
    fixture::TempDir dir;
    john_board().write(dir.path());
    // The text before the word takes 40 characters, so 123 of the 300 letters fit and ": unknown!"
    // disappears entirely.
    std::string word(300, 'W');
    fixture::RunResult run = run_in(dir, word + " John Doe, NODE 7\n");
    std::string full = "Error in script file, line 1 -> command " + word + ": unknown!";
    EXPECT_EQ(run.exit_status, 4);
    EXPECT_EQ(mask_stamps(run.output), banner() + failure_lines(full.substr(0, 163), 4));
}

TEST(ScriptFile, PathThatCannotBeOpened)
{
    struct Case {
        const char* title;
        std::string path;
        bool make_directory;
    };
    // An unopenable script is level 4, like a fault inside it, whereas the other files that can't
    // be opened give level 3. The path is printed as given, including the trailing slash.
    const Case cases[] = {
        {"missing", "NOSUCH.SCR", false},
        {"a directory", "SCRIPTS", true},
        {"a directory given with a slash", "SCRIPTS/", true},
        {"in a missing directory", "NODIR/RUN.SCR", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        fixture::TempDir dir;
        // The board must be complete, as CONFIG.BBS is read before the script and would otherwise
        // fail first.
        john_board().write(dir.path());
        if (c.make_directory)
            fs::create_directory(dir / "SCRIPTS");
        fixture::RunResult run = fixture::run_veldorin(dir.path(), {c.path});
        EXPECT_EQ(run.exit_status, 4);
        EXPECT_EQ(mask_stamps(run.output),
                  banner() + failure_lines("Can't open script file <" + c.path + ">!", 4));
    }
}

TEST(ScriptFile, PathIsUsedAsGivenRelativeToTheBoardDirectory)
{
    fixture::TempDir dir;
    john_board().write(dir.path());
    fs::create_directory(dir / "scripts");
    fixture::write_file(dir / "scripts" / "Daily.Scr",
                        std::string("NAME John Doe, NODE 7\nFROMBOARD #5, NODE\nDISPLAYLOG NO\n"));
    // The subdirectory and the mixed case must reach the file system unchanged. Status 1 proves
    // that the script was found and carried out.
    fixture::RunResult run = fixture::run_veldorin(dir.path(), {"scripts/Daily.Scr"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output, banner());
    fixture::expect_base_consistent(dir.path());
}

TEST(ScriptFile, UnreadableScriptCannotBeOpened)
{
    // Permission bits don't stop the superuser from reading, so under that account the script
    // would open and the expected failure could not occur.
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every file";
    fixture::TempDir dir;
    john_board().write(dir.path());
    fixture::write_file(dir / "RUN.SCR", std::string("NAME John Doe, NODE 7\nFROMBOARD #5, NODE\n"));
    // Permissions are removed only after writing, and the program is started directly because
    // run_in would try to write the script again.
    fs::permissions(dir / "RUN.SCR", fs::perms::none);
    fixture::RunResult run = fixture::run_veldorin(dir.path(), {"RUN.SCR"});
    EXPECT_EQ(run.exit_status, 4);
    EXPECT_EQ(mask_stamps(run.output), banner() + failure_lines("Can't open script file <RUN.SCR>!", 4));
}

}  // namespace
