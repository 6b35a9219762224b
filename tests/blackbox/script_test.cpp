// The script language seen from outside: every statement fault with its exact
// text and line, the whole-script checks, line reading, FILE items, and the
// parsed values shown through what a forwarding run writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base_check.h"
#include "board_builder.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using fixture::banner;
using fixture::failure_lines;
using fixture::mask_stamps;

std::string fault(int line, const std::string& command, const std::string& detail)
{
    return "Error in script file, line " + std::to_string(line) + " -> command " + command + ": " +
           detail + "!";
}

// The two NODE-mode faults concern the script as a whole and carry no line number or command,
// which is why fault() cannot build them. They are compared byte for byte, spelling included.
const std::string NETMAIL_BOARD_FAULT =
    "Error in script file: NODE-mode demanded but invalid Netmailboard parameter given!";
const std::string ADDRESS_FAULT =
    "Error in script file: NODE-mode demanded but invalid matrix adress given!";

// Own address 3:633/4, so that zone and net taken from it are told apart from
// the 2:310 of the scripts; netmail board 1; boards 1, 3 and 5 set up, 9 not.
fixture::Board quiet_board()
{
    fixture::Board board;
    // Tests that need another netmail board or own address call the same setters again on their
    // copy, and the later value replaces this one.
    board.own_address(3, 633, 4).netmail_board(1).area(1, "Netmail").area(3, "Local").area(5, "General");
    return board;
}

// The same with one message from Sysop to `to` on board 5.
fixture::Board mail_board(const std::string& to = "John Doe")
{
    // Only the board and the addressee are set here. The sender Sysop and the text "Hello John."
    // that later tests expect are the defaults of fixture::Message, so a change of those defaults
    // changes the expected texts.
    fixture::Board board = quiet_board();
    fixture::Message m;
    m.board = 5;
    m.to = to;
    board.message(m);
    return board;
}

// The caller owns the directory, because the board files are read again after the run to see what
// it did. The board is written first and the script second, both before the program starts.
// Whatever a test has to prepare in between needs its own sequence instead of this helper.
fixture::RunResult run_script(const fixture::TempDir& dir, const fixture::Board& board,
                              const std::string& script)
{
    board.write(dir.path());
    fixture::write_file(dir / "RUN.SCR", script);
    return fixture::run_veldorin(dir.path(), {"RUN.SCR"});
}

// PrintToString escapes control bytes, so a failing case with a CR, a NUL or a 0x1A in its script
// can still be read in the trace.
std::string shown(const std::string& script) { return ::testing::PrintToString(script); }

// The script is refused with `message` and level 4, and the message base is untouched.
void expect_fault(const std::string& script, const std::string& message,
                  const fixture::Board& board = mail_board())
{
    SCOPED_TRACE(shown(script));
    fixture::TempDir dir;
    fixture::RunResult run = run_script(dir, board, script);
    EXPECT_EQ(run.exit_status, 4);
    // The whole output is compared, so a fault must be reported once and nothing may be logged
    // before it. Time stamps are masked because they differ from run to run.
    EXPECT_EQ(mask_stamps(run.output), banner() + failure_lines(message, 4));
    // The board object produces its bytes again for the comparison, so these five checks notice a
    // change of a single byte in the message base.
    EXPECT_EQ(fixture::read_file(dir / "MSGINFO.BBS"), board.info_bytes());
    EXPECT_EQ(fixture::read_file(dir / "MSGIDX.BBS"), board.index_bytes());
    EXPECT_EQ(fixture::read_file(dir / "MSGHDR.BBS"), board.header_bytes());
    EXPECT_EQ(fixture::read_file(dir / "MSGTOIDX.BBS"), board.to_index_bytes());
    EXPECT_EQ(fixture::read_file(dir / "MSGTXT.BBS"), board.text_bytes());
}

// The script is accepted; it must switch DISPLAYLOG off, and the board holds
// no message, so the run prints the banner alone and ends with 0.
void expect_accepted(const std::string& script, const fixture::Board& board = quiet_board())
{
    SCOPED_TRACE(shown(script));
    fixture::TempDir dir;
    fixture::RunResult run = run_script(dir, board, script);
    // Status 0 stands for an accepted script with nothing forwarded. Runs that forward a message
    // end with 1, refused scripts with 4.
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(mask_stamps(run.output), banner());
}

// One refused script and the complete expected message as fault() builds it, not just the detail.
struct FaultCase {
    std::string script;
    std::string message;
};

// Runs the cases one after another, each in a fresh directory with the same board. The checks
// inside are EXPECTs, so a failing case does not stop the ones behind it.
void expect_faults(const std::vector<FaultCase>& cases, const fixture::Board& board = mail_board())
{
    for (const FaultCase& c : cases)
        expect_fault(c.script, c.message, board);
}

void expect_all_accepted(const std::vector<std::string>& scripts, const fixture::Board& board = quiet_board())
{
    for (const std::string& script : scripts)
        expect_accepted(script, board);
}

const std::string NAME_OK = "NAME John Doe, NODE 7\n";
// The NODE mode makes the program demand a valid netmail board and own address at the end of the
// script. Tests that must stay clear of that check use a BOARD mode instead.
const std::string FROM_OK = "FROMBOARD #5, NODE\n";
// Needed by scripts that are expected to print the banner alone, since logging is on unless it is
// switched off.
const std::string QUIET = "DISPLAYLOG NO\n";

// ---------------------------------------------------------------------------
// Keywords, statements and line numbers

TEST(ScriptReader, KeywordAndStatementFaults)
{
    // One statement per script is enough, because a fault in a line is reported before the search
    // for missing statements. The cases show where a keyword ends: at a blank, a tab, a ';' or a
    // '=', but not at a comma. "NAME,JOHN DOE, NODE 1" thus has the keyword "NAME,JOHN", while
    // "=NAME" has an empty one. An unknown keyword is quoted as typed.
    expect_faults({
        {"Frombord #1, NODE\n", fault(1, "Frombord", "unknown")},
        {"NAME,JOHN DOE, NODE 1\n", fault(1, "NAME,JOHN", "unknown")},
        {"DISPLAYLOG,NO\n", fault(1, "DISPLAYLOG,NO", "unknown")},
        {"namex John Doe, NODE 1\n", fault(1, "namex", "unknown")},
        {"  \tFrombord\n", fault(1, "Frombord", "unknown")},
        {"NAMES John Doe, NODE 1\n", fault(1, "NAMES", "unknown")},
        {"=NAME John Doe, NODE 1\n", fault(1, "", "unknown")},
        {"NAM John Doe, NODE 1\n", fault(1, "NAM", "unknown")},
        // Keywords are recognised in any case, faults name the keyword as the table spells it.
        {"name John Doe, NODE 0:310/1\n", fault(1, "NAME", "invalid node data")},
        {"fromBoard #9, NODE\n", fault(1, "FROMBOARD", "invalid board definition!")},
        {"FROMBOARD\n", fault(1, "FROMBOARD", "missing parameter")},
        {"FROMBOARD \t ; comment\n", fault(1, "FROMBOARD", "missing parameter")},
        {"DISPLAYLOG;YES\n", fault(1, "DISPLAYLOG", "missing parameter")},
        {"NAME\tJohn Doe, BOGUS\n", fault(1, "NAME", "invalid keyword <BOGUS>")},
        // A '=' ends the keyword and stays at the start of the statement's text.
        {"DISPLAYLOG=YES\n", fault(1, "DISPLAYLOG", "invalid parameter")},
        {"FORWARDTEXT=NO\n", fault(1, "FORWARDTEXT", "invalid parameter")},
        {"KEEPORIGINAL=YES\n", fault(1, "KEEPORIGINAL", "invalid parameter")},
        {"POINTNET=5\n", fault(1, "POINTNET", "invalid net data")},
        {"FROMBOARD=#5, NODE\n", fault(1, "FROMBOARD", "invalid board definition!")},
    });
}

TEST(ScriptReader, UniqueStatementsDefinedTwice)
{
    const std::string head = NAME_OK + FROM_OK;
    expect_faults({
        {head + "DISPLAYLOG YES\nDISPLAYLOG NO\n", fault(4, "DISPLAYLOG", "defined twice")},
        {head + "displaylog yes\n\nDisplayLog no\n", fault(5, "DISPLAYLOG", "defined twice")},
        {head + "FORWARDTEXT YES\nFORWARDTEXT YES\n", fault(4, "FORWARDTEXT", "defined twice")},
        {"KEEPORIGINAL NO\n" + head + "KEEPORIGINAL NO\n", fault(4, "KEEPORIGINAL", "defined twice")},
        {head + "POINTNET 5\nPOINTNET 6\n", fault(4, "POINTNET", "defined twice")},
        // The repeat is refused before its handler could find a fault of its own.
        {head + "POINTNET 5\nPOINTNET abc\n", fault(4, "POINTNET", "defined twice")},
        {head + "DISPLAYLOG YES\nDISPLAYLOG\n", fault(4, "DISPLAYLOG", "defined twice")},
    });
    // A refused first statement is not counted: the run ends at it anyway,
    // and a statement of another unique keyword is no repeat.
    expect_all_accepted({
        head + "DISPLAYLOG NO\nFORWARDTEXT NO\nKEEPORIGINAL NO\nPOINTNET 5\n",
    });
}

TEST(ScriptReader, LineNumbersCountCommentAndEmptyLines)
{
    expect_faults({
        {"\n  \t \n; comment\n\t; indented comment\nFrombord\n", fault(5, "Frombord", "unknown")},
        {"; NAME John Doe\n" + NAME_OK + "\n" + FROM_OK + "NAME John Doe\n",
         fault(5, "NAME", "invalid name data")},
        {NAME_OK + ";" + std::string(20, ' ') + "\n\n\nFROMBOARD #5\n",
         fault(5, "FROMBOARD", "missing mode flag")},
    });
}

TEST(ScriptReader, RequiredStatementsNotFound)
{
    expect_faults({
        {"", fault(0, "NAME", "not found")},
        {"; only\n; comments\n\n", fault(3, "NAME", "not found")},
        {"DISPLAYLOG NO\n", fault(1, "NAME", "not found")},
        {"FROMBOARD #5, BOARD\n", fault(1, "NAME", "not found")},
        {"FROMBOARD #5, NODE\nDISPLAYLOG NO\n\n", fault(3, "NAME", "not found")},
        {NAME_OK, fault(1, "FROMBOARD", "not found")},
        {NAME_OK + "\n\n", fault(3, "FROMBOARD", "not found")},
        {NAME_OK + "; tail without a line end", fault(2, "FROMBOARD", "not found")},
        {"NAME John Doe, NODE 7\r\n\r\n", fault(2, "FROMBOARD", "not found")},
        {NAME_OK + "\x1A" + FROM_OK, fault(1, "FROMBOARD", "not found")},
    });
}

TEST(ScriptReader, NodeModeChecksAtTheEnd)
{
    // Each board below differs from mail_board() in the one value under test. Netmail boards 0 and
    // 201 lie just outside the accepted range, whose ends 1 and 200 are covered by the accepted
    // cases. For the address, zone and net must not be 0.
    fixture::Board no_netmail = mail_board();
    no_netmail.netmail_board(0);
    fixture::Board netmail_201 = mail_board();
    netmail_201.netmail_board(201);
    fixture::Board zone_0 = mail_board();
    zone_0.own_address(0, 633, 4);
    fixture::Board net_0 = mail_board();
    net_0.own_address(3, 0, 4);
    // Both conditions fail on this board. It serves to show the order of the checks: faults of
    // lines, then missing statements, then the netmail board, then the address.
    fixture::Board neither = mail_board();
    neither.netmail_board(0).own_address(0, 0, 4);

    expect_fault(NAME_OK + FROM_OK, NETMAIL_BOARD_FAULT, no_netmail);
    expect_fault(NAME_OK + FROM_OK, NETMAIL_BOARD_FAULT, netmail_201);
    expect_fault(NAME_OK + FROM_OK, ADDRESS_FAULT, zone_0);
    expect_fault(NAME_OK + FROM_OK, ADDRESS_FAULT, net_0);
    // Both wrong: the netmail board is checked first.
    expect_fault(NAME_OK + FROM_OK, NETMAIL_BOARD_FAULT, neither);
    // Any FROMBOARD with NODE demands it, also behind one without, and even
    // when no name entry has a NODE item.
    expect_fault("NAME John Doe, BOARD #3\nFROMBOARD #5, BOARD\nFROMBOARD #3, FILE NODE\n",
                 NETMAIL_BOARD_FAULT, no_netmail);
    // Faults of single lines, and missing statements, are reported first.
    expect_fault(FROM_OK + "NAME John Doe\n", fault(2, "NAME", "invalid name data"), neither);
    // FROMBOARD asks for NODE on a board that cannot do it, yet the missing NAME is what gets
    // reported.
    expect_fault(FROM_OK, fault(1, "NAME", "not found"), neither);
    expect_fault(NAME_OK + FROM_OK + "DISPLAYLOG MAYBE\n", fault(3, "DISPLAYLOG", "invalid parameter"),
                 neither);

    // Without NODE in any FROMBOARD nothing is demanded; NODE items of names do not count.
    fixture::Board quiet_neither = quiet_board();
    // The NAME in this script has a NODE item, but the sole FROMBOARD has just BOARD and FILE.
    // Acceptance on a board without netmail board and zone proves that the demand comes from
    // FROMBOARD alone.
    quiet_neither.netmail_board(0).own_address(0, 0, 4);
    expect_accepted(NAME_OK + "FROMBOARD #5, BOARD FILE\n" + QUIET, quiet_neither);
    // Node 0 of the own address is valid.
    fixture::Board node_0 = quiet_board();
    node_0.own_address(3, 633, 0);
    expect_accepted(NAME_OK + FROM_OK + QUIET, node_0);
    // Netmail board 200 is a netmail board, whether or not it has a name.
    fixture::Board netmail_200 = quiet_board();
    netmail_200.netmail_board(200);
    expect_accepted(NAME_OK + FROM_OK + QUIET, netmail_200);
}

TEST(ScriptReader, TableLimits)
{
    // The same correct line is repeated, so the limit counts entries and not different names. The
    // accepted run shows that 300 fit, the refused one that no more do; neither check alone would
    // pin the limit.
    std::string names;
    for (int i = 0; i < 300; ++i)
        names += NAME_OK;
    expect_accepted(names + FROM_OK + QUIET);
    // The 301st is refused although it is correct.
    expect_fault(names + NAME_OK + FROM_OK, fault(301, "NAME", "more than 300 name entries"));

    std::string boards;
    for (int i = 0; i < 200; ++i)
        boards += "FROMBOARD #5, BOARD\n";
    expect_accepted(NAME_OK + boards + QUIET);
    expect_fault(NAME_OK + boards + "FROMBOARD #5, BOARD\n",
                 fault(202, "FROMBOARD", "more than 200 FROMBOARD entries"));
}

TEST(ScriptReader, LineEndsAndFileEnd)
{
    // Where text follows a 0x1A, the case would be refused if that text were read: "Frombord" is
    // no keyword, and ", PRIVATE" behind a BOARD mode lacks its NODE mode. The "\x1A" is a literal
    // of its own there because the F of "Frombord" would be taken as another hex digit. The
    // literal with an embedded NUL needs its s suffix, without which the string would end at the
    // NUL.
    expect_all_accepted({
        // CR LF reads as LF: otherwise the CR would stick to the last token.
        "NAME John Doe, NODE 7\r\nFROMBOARD #5, BOARD\r\nDISPLAYLOG NO\r\n",
        "NAME John Doe, NODE 7\r\nFROMBOARD #5, NODE, KILL\r\nPOINTNET 12\r\nDISPLAYLOG NO\r\n",
        // A last line without its LF is read as if it had one.
        NAME_OK + "FROMBOARD #5, BOARD\nDISPLAYLOG NO",
        QUIET + NAME_OK + "FROMBOARD #5, BOARD",
        QUIET + "FROMBOARD #5, BOARD\nNAME John Doe, NODE 7",
        QUIET + FROM_OK + "NAME John Doe, NODE 7, KEEP",
        // A 0x1A ends the file, also in the middle of a line.
        NAME_OK + "FROMBOARD #5, BOARD\n" + QUIET + "\x1A" + "Frombord garbage\n",
        NAME_OK + "FROMBOARD #5, BOARD\nDISPLAYLOG NO\x1A\n",
        QUIET + NAME_OK + "FROMBOARD #5, BOARD\x1A, PRIVATE\n",
        QUIET + NAME_OK + "FROMBOARD #5, BOARD\n\x1A",
        // A NUL ends the line's text.
        NAME_OK + "FROMBOARD #5, BOARD\nDISPLAYLOG NO\0 YES\n"s,
    });
    // One CR directly before the LF is dropped. In "NO\r\r\n" the first CR stays and the word is
    // "NO" plus CR, which is not NO. A CR inside a line leaves the two DISPLAYLOG statements as
    // one statement with a bad parameter, not as a repeated one.
    expect_faults({
        {"\r\n\r\nFrombord\r\n", fault(3, "Frombord", "unknown")},
        // A lone CR is no line end.
        {NAME_OK + FROM_OK + "DISPLAYLOG NO\rDISPLAYLOG NO\n", fault(3, "DISPLAYLOG", "invalid parameter")},
        {NAME_OK + FROM_OK + "DISPLAYLOG NO\r\r\n", fault(3, "DISPLAYLOG", "invalid parameter")},
        {FROM_OK + "NAME John Doe, NODE 7\r", fault(2, "NAME", "invalid keyword <\r>")},
        // The last line without LF still counts and is still checked.
        {NAME_OK + FROM_OK + "NAME John", fault(3, "NAME", "invalid name data")},
        {NAME_OK + FROM_OK + "DISPLAYLOG", fault(3, "DISPLAYLOG", "missing parameter")},
        // The text of a line ends at a NUL: what stands behind it is not read,
        // and no LF follows the text.
        {"DISPLAYLOG\0 NO\n"s, fault(1, "DISPLAYLOG", "missing parameter")},
        {NAME_OK + "FROMBOARD #5, BOARD\0\n"s, fault(2, "FROMBOARD", "invalid token")},
        {"NAME John Doe, NODE 1\0, KEEP\n"s, fault(1, "NAME", "invalid token")},
    });
}

TEST(ScriptReader, ByteOrderMarkAtTheStartIsNoPartOfTheScript)
{
    // The UTF-8 byte order mark. One mark at the very start is dropped; of two in a row the second
    // becomes part of the keyword and is quoted in the message with its bytes.
    const std::string bom = "\xEF\xBB\xBF";
    expect_all_accepted({
        bom + NAME_OK + FROM_OK + QUIET,
        bom + "name John Doe, NODE 7\r\nFROMBOARD #5, BOARD\r\nDISPLAYLOG NO\r\n",
        bom + "; a comment first\n" + NAME_OK + FROM_OK + QUIET,
    });
    expect_faults({
        // The mark is no line: the line numbers stay those of the text.
        {bom + NAME_OK + FROM_OK + "Frombord\n", fault(3, "Frombord", "unknown")},
        {bom, fault(0, "NAME", "not found")},
        // Anywhere else it is part of the word it stands in.
        {NAME_OK + bom + FROM_OK, fault(2, bom + "FROMBOARD", "unknown")},
        {bom + bom + NAME_OK, fault(1, bom + "NAME", "unknown")},
    });
}

TEST(ScriptReader, LongLinesAreReadWhole)
{
    const std::string blanks(300, ' ');
    expect_faults({
        {std::string(";") + std::string(400, 'x') + "\nFrombord\n", fault(2, "Frombord", "unknown")},
        {NAME_OK + "FROMBOARD #5, BOARD" + blanks + "BOGUS\n",
         fault(2, "FROMBOARD", "invalid mode flag <BOGUS>")},
        {NAME_OK + blanks + "; comment" + blanks + "\n" + FROM_OK + "Frombord\n",
         fault(4, "Frombord", "unknown")},
    });
    // Both statements carry their decisive parts far behind the 248th character.
    fixture::TempDir dir;
    fixture::RunResult run = run_script(dir, mail_board(),
                                        "NAME" + std::string(250, ' ') + "John Doe," + blanks +
                                            "NODE 2:310/1\nFROMBOARD #5," + blanks + "NODE\n" + QUIET);
    // Status 1 says that a message was forwarded, so both long statements were understood to their
    // ends.
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output, banner());
    fixture::expect_base_consistent(dir.path());
    fixture::Base base = fixture::read_base(dir.path());
    // An ASSERT, because the lines below read entry 1 and must not run when it is absent. Entry 0
    // is the original and entry 1 the netmail appended by the run.
    ASSERT_EQ(base.headers.size(), 2u);
    // With the address behind the blanks lost, the defaults would apply and give net 633 and node
    // 0 in place of 310 and 1.
    EXPECT_EQ(base.headers[1].dest_net, 310);
    EXPECT_EQ(base.headers[1].dest_node, 1);
}

// ---------------------------------------------------------------------------
// NAME statement

TEST(NameStatement, Faults)
{
    // Exactly as many groups as an entry takes. One more correct group gives the fault about the
    // count.
    const std::string ten_groups = "@1 @2 @3 @4 @5 @6 @7 @8 @9 @10";
    // The scripts in this table are a single line, so the line number is fixed. No FROMBOARD is
    // needed, since the fault ends the run before its absence is noticed.
    auto at1 = [](const std::string& detail) { return fault(1, "NAME", detail); };
    // Names are measured after runs of blanks are squeezed to one: 17 + 1 + 18 = 36 and 20 + 1 +
    // 16 = 37 are too long, 35 is the limit. A number of seven digits is refused for its length.
    // Shorter ones are cut to their field: zone 256 becomes 0, and 123456 becomes 57920, which is
    // above the largest node 32767. An address ends at the first character that does not fit, and
    // the rest is read as a keyword, hence <:5> and <-5>.
    expect_faults({
        {"NAME\n", at1("missing parameter")},
        {"NAME   \t\n", at1("missing parameter")},
        {"NAME ; John Doe, NODE 1\n", at1("missing parameter")},
        {"NAME;John Doe, NODE 1\n", at1("missing parameter")},
        {"NAME John Doe\n", at1("invalid name data")},
        {"NAME John Doe NODE 1\n", at1("invalid name data")},
        {"NAME John Doe ; NODE 1\n", at1("invalid name data")},
        {"NAME " + std::string(36, 'A') + ", NODE 1\n", at1("invalid name data")},
        {"NAME " + std::string(17, 'A') + " " + std::string(18, 'B') + ", NODE 1\n", at1("invalid name data")},
        {"NAME " + std::string(20, 'A') + "   " + std::string(16, 'B') + ", NODE 1\n", at1("invalid name data")},
        {"NAME John Doe,\n", at1("no mode data given!")},
        {"NAME John Doe, \t; NODE 1\n", at1("no mode data given!")},
        {"NAME John Doe, , NODE 1\n", at1("no mode data given!")},
        {"NAME John Doe @1\n", at1("no mode data given!")},
        {"NAME John Doe, KEEP\n", at1("invalid keyword <KEEP>")},
        {"NAME John Doe, NODE 1 X\n", at1("invalid keyword <X>")},
        {"NAME John Doe, NODE 1 x.txt\n", at1("invalid keyword <x.txt>")},
        {"NAME John Doe, NODE -5\n", at1("invalid keyword <-5>")},
        {"NAME John Doe, NODE 2:310/1:5\n", at1("invalid keyword <:5>")},
        {"NAME John Doe @1,@2, NODE 1\n", at1("invalid keyword <@2>")},
        {"NAME John Doe @1 ; comment\n", at1("invalid keyword <comment>")},
        {"NAME John Doe, node 1 Node 2\n", at1("NODE parameter given twice")},
        {"NAME John Doe, BOARD #3 board #5\n", at1("BOARD parameter given twice")},
        {"NAME John Doe, FILE A.TXT FILE B.TXT\n", at1("FILE parameter given twice")},
        {"NAME John Doe, NODE 0:310/1\n", at1("invalid node data")},
        {"NAME John Doe, NODE :310/1\n", at1("invalid node data")},
        {"NAME John Doe, NODE 2:0/1\n", at1("invalid node data")},
        {"NAME John Doe, NODE 2:/1\n", at1("invalid node data")},
        {"NAME John Doe, NODE /1\n", at1("invalid node data")},
        {"NAME John Doe, NODE 2:310/1234567\n", at1("invalid node data")},
        {"NAME John Doe, NODE 1234567\n", at1("invalid node data")},
        {"NAME John Doe, NODE 1234567:310/1\n", at1("invalid node data")},
        {"NAME John Doe, NODE 2:310/1.1234567\n", at1("invalid node data")},
        {"NAME John Doe, NODE 256:310/1\n", at1("invalid node data")},
        {"NAME John Doe, NODE 2:40000/1\n", at1("invalid node data")},
        {"NAME John Doe, NODE 2:310/40000\n", at1("invalid node data")},
        {"NAME John Doe, NODE 123456\n", at1("invalid node data")},
        {"NAME John Doe, NODE 2:310/1.40000\n", at1("invalid node data")},
        {"NAME John Doe, BOARD #9\n", at1("invalid board")},
        {"NAME John Doe, BOARD #0\n", at1("invalid board")},
        {"NAME John Doe, BOARD #201\n", at1("invalid board")},
        {"NAME John Doe, BOARD #\n", at1("invalid board")},
        {"NAME John Doe, BOARD #1a\n", at1("invalid board")},
        {"NAME John Doe, BOARD #1234\n", at1("invalid board")},
        {"NAME John Doe, BOARD Gen\n", at1("invalid board")},
        {"NAME John Doe, BOARD\n", at1("invalid board")},
        {"NAME John Doe, BOARD , KEEP\n", at1("invalid board")},
        {"NAME John Doe, FILE\n", at1("invalid filename")},
        {"NAME John Doe, FILE ;OUT.TXT\n", at1("invalid filename")},
        {"NAME John Doe, NODE 1, KEEP DELETE\n", at1("only one what-to-do-with-orig-message-flag allowed")},
        {"NAME John Doe, NODE 1, delete keep\n", at1("only one what-to-do-with-orig-message-flag allowed")},
        {"NAME John Doe, NODE 1, MOVE\n", at1("invalid what-to-do-with-orig-message-flag")},
        {"NAME John Doe, NODE 1, KEEP MOVE\n", at1("invalid what-to-do-with-orig-message-flag")},
        {"NAME John Doe @1 5, NODE 1\n", at1("invalid group data!")},
        {"NAME John Doe @0, NODE 1\n", at1("invalid group data!")},
        {"NAME John Doe @201, NODE 1\n", at1("invalid group data!")},
        {"NAME John Doe @, NODE 1\n", at1("invalid group data!")},
        {"NAME John Doe @-1, NODE 1\n", at1("invalid group data!")},
        {"NAME John Doe @x, NODE 1\n", at1("invalid group data!")},
        {"NAME John Doe " + ten_groups + " @11, NODE 1\n", at1("too many groups defined!")},
        // The number is checked before the count.
        {"NAME John Doe " + ten_groups + " @0, NODE 1\n", at1("invalid group data!")},
    });
}

TEST(NameStatement, AcceptedForms)
{
    // Completes the script for a NAME under test. BOARD mode keeps the netmail checks out, and
    // QUIET satisfies expect_accepted().
    const std::string tail = "FROMBOARD #5, BOARD\n" + QUIET;
    std::vector<std::string> scripts;
    // Several forms are accepted because part of the line is not read. The disposal words end at
    // the next comma, so "KEEP, anything" is valid, and ",, KEEP DELETE" has an empty disposal
    // part and escapes the fault about two flags. NODE without an address is valid too and falls
    // back on the own zone and net. Repeating the same disposal word is no contradiction.
    for (const char* line : {
             "NAME John Doe, NODE 2:310/1",
             "NAME John Doe, FILE X.TXT NODE 1",
             "NAME John Doe, BOARD #3 NODE 2:310/1 FILE Y.TXT, DELETE",
             "NAME John Doe, BOARD general",
             "NAME John Doe, BOARD GENERALX",
             "NAME John Doe, NODE 1, KEEP KEEP",
             "NAME John Doe, NODE 1, DELETE DELETE",
             "NAME John Doe, NODE 1, KEEP, anything",
             "NAME John Doe, NODE 1,, KEEP DELETE",
             "NAME John Doe, NODE 1, KEEP ; comment",
             "NAME John Doe, NODE 1 ; comment",
             "NAME John Doe, NODE 1 ,KEEP",
             "NAME John Doe,NODE 1",
             "NAME , NODE 1",
             "NAME=John, NODE 1",
             "NAME John Doe, NODE, KEEP",
             "NAME John Doe, NODE 2:310/",
             "NAME John Doe @1 @2 @3 @4 @5 @6 @7 @8 @9 @10, NODE 1",
             "NAME John Doe @200, NODE 1",
             "NAME John Doe@1, NODE 1",
             // The one character passed over before the mode items is not looked at.
             "NAME John Doe @1 ;NODE 1",
             "NAME John Doe; x, NODE 1",
             "NAME\tJohn\t\tDoe\t, NODE 1",
         })
        scripts.push_back(std::string(line) + "\n" + tail);
    // 17 + 1 + 17 is exactly 35 characters, the longest name accepted.
    scripts.push_back("NAME " + std::string(17, 'A') + " " + std::string(17, 'B') + ", NODE 1\n" + tail);
    // As written this name has 39 characters, but its five blanks count as one: 20 + 1 + 14 = 35.
    scripts.push_back("NAME " + std::string(20, 'A') + "     " + std::string(14, 'B') + ", NODE 1\n" + tail);
    // Two statements with the same name are both accepted.
    scripts.push_back(NAME_OK + NAME_OK + tail);
    // Some of these scripts have FILE items and create their file, which is harmless here because
    // every script gets its own directory.
    expect_all_accepted(scripts);
}

// ---------------------------------------------------------------------------
// FROMBOARD statement

TEST(FromBoardStatement, Faults)
{
    const std::string ten_groups = "@1 @2 @3 @4 @5 @6 @7 @8 @9 @10";
    auto at2 = [](const std::string& detail) { return fault(2, "FROMBOARD", detail); };
    std::vector<FaultCase> cases;
    // The statement is read in comma-separated parts: the board with its groups, the modes, the
    // netmail flags. A word in the wrong part is judged by the rules of that part, so KILL among
    // the modes is an invalid mode, and "@1,@2" ends the groups at the comma and makes @2 a mode.
    // A second comma without NODE among the modes is refused even when nothing follows it.
    for (const auto& [line, detail] : std::vector<std::pair<std::string, std::string>>{
             {"FROMBOARD", "missing parameter"},
             {"FROMBOARD , NODE", "missing parameter"},
             {"FROMBOARD ;#5, NODE", "missing parameter"},
             {"FROMBOARD #9, NODE", "invalid board definition!"},
             {"FROMBOARD #0, NODE", "invalid board definition!"},
             {"FROMBOARD #201, NODE", "invalid board definition!"},
             {"FROMBOARD #, NODE", "invalid board definition!"},
             {"FROMBOARD #1a, NODE", "invalid board definition!"},
             {"FROMBOARD Gen, NODE", "invalid board definition!"},
             {"FROMBOARD #5, KILL KILL, NODE", "invalid mode flag <KILL>"},
             {"FROMBOARD #5, NODE PRIVATE", "invalid mode flag <PRIVATE>"},
             {"FROMBOARD #5, Copy", "invalid mode flag <Copy>"},
             {"FROMBOARD #5 @1,@2, NODE", "invalid mode flag <@2>"},
             {"FROMBOARD #5", "missing mode flag"},
             {"FROMBOARD #5,", "missing mode flag"},
             {"FROMBOARD #5, ; NODE", "missing mode flag"},
             {"FROMBOARD #5 ; , NODE", "missing mode flag"},
             {"FROMBOARD #5 @1", "missing mode flag"},
             {"FROMBOARD #5, , NODE", "missing mode flag"},
             {"FROMBOARD #5 BOARD", "invalid token"},
             {"FROMBOARD #5 1, NODE", "invalid token"},
             {"FROMBOARD #5 @1 5, NODE", "invalid group data!"},
             {"FROMBOARD #5 @0, NODE", "invalid group data!"},
             {"FROMBOARD #5 @201, NODE", "invalid group data!"},
             {"FROMBOARD #5 " + ten_groups + " @11, NODE", "too many groups defined!"},
             {"FROMBOARD #5, BOARD, PRIVATE", "missing NODE-mode flag"},
             {"FROMBOARD #5, BOARD FILE,", "missing NODE-mode flag"},
             {"FROMBOARD #5, NODE, CRASH", "invalid netmail-msg flag <CRASH>"},
             {"FROMBOARD #5, NODE, private Hold", "invalid netmail-msg flag <Hold>"},
         })
        cases.push_back({NAME_OK + line + "\n", at2(detail)});
    expect_faults(cases);
}

TEST(FromBoardStatement, AcceptedForms)
{
    std::vector<std::string> scripts;
    // Of a board number at most three digits are read: "#0050" is read as 005, board 5, and the
    // last 0 is passed over. A board name matches when the word begins with it in any case, so
    // GENERALX finds General while Gen does not. Unlike the items of a NAME, modes may be
    // repeated.
    for (const char* line : {
             "FROMBOARD #5, BOARD FILE",
             "FROMBOARD general @2 @7, NODE, PRIVATE KILL",
             "FROMBOARD #5, NODE NODE BOARD",
             "FROMBOARD #5, NODE, KILL, anything",
             "FROMBOARD #5, NODE, KILL KILL",
             "FROMBOARD #5, NODE, ; PRIVATE",
             "FROMBOARD #5, NODE ; comment",
             "FROMBOARD #5,BOARD",
             "FROMBOARD #5 , BOARD",
             "FROMBOARD #005, BOARD",
             "FROMBOARD #0050, BOARD",
             "FROMBOARD GENERALX, BOARD",
             "fromboard GeNeRaL @200, node, kill private",
             "FROMBOARD #5 @1 @2 @3 @4 @5 @6 @7 @8 @9 @10, FILE",
         })
        scripts.push_back(NAME_OK + line + "\n" + QUIET);
    expect_all_accepted(scripts);
}

// ---------------------------------------------------------------------------
// Switch statements

TEST(SwitchStatements, Faults)
{
    std::vector<FaultCase> cases;
    // The three yes/no switches are expected to fail in the same way, so they share one table.
    // Their parameter must be a whole word: "Y" and "YESS" are both refused.
    for (const std::string keyword : {"FORWARDTEXT", "KEEPORIGINAL", "DISPLAYLOG"}) {
        for (const auto& [rest, detail] : std::vector<std::pair<std::string, std::string>>{
                 {"", "missing parameter"},
                 {" \t", "missing parameter"},
                 {" ;YES", "missing parameter"},
                 {" ,YES", "missing parameter"},
                 {" ON", "invalid parameter"},
                 {" YESS", "invalid parameter"},
                 {" Y", "invalid parameter"},
                 {" 1", "invalid parameter"},
                 {"=YES", "invalid parameter"},
             })
            cases.push_back({keyword + rest + "\n", fault(1, keyword, detail)});
    }
    // The length is checked before the value, so "0000001" is refused for its seven characters
    // although it means 1. Shorter numbers wrap at 16 bits and must then be 1 to 32767: 65536
    // becomes 0, 123456 becomes 57920, and both are refused. A comma in front counts as bad data
    // here, whereas the switches above report a missing parameter.
    for (const auto& [rest, detail] : std::vector<std::pair<std::string, std::string>>{
             {"", "missing parameter"},
             {" \t", "missing parameter"},
             {" ; 5", "missing parameter"},
             {" 0", "invalid net data"},
             {" -1", "invalid net data"},
             {" -5", "invalid net data"},
             {" +0", "invalid net data"},
             {" abc", "invalid net data"},
             {" ,5", "invalid net data"},
             {" 1234567", "invalid net data"},
             {" 000000012", "invalid net data"},
             {" 0000001", "invalid net data"},
             {" 123456", "invalid net data"},
             {" 32768", "invalid net data"},
             {" 65536", "invalid net data"},
         })
        cases.push_back({"POINTNET" + rest + "\n", fault(1, "POINTNET", detail)});
    expect_faults(cases);
}

TEST(SwitchStatements, DisplaylogValues)
{
    // The first word decides; whatever follows it, even the opposite word, is not read.
    struct Case {
        std::string line;
        bool logged;
    };
    const Case cases[] = {
        {"DISPLAYLOG Yes", true},   {"DISPLAYLOG YES,NO", true}, {"DISPLAYLOG yes NO", true},
        {"DISPLAYLOG no", false},   {"DISPLAYLOG\tNO ; x", false}, {"DISPLAYLOG NO YES", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fixture::TempDir dir;
        // The board has no message, so both kinds of run end with 0 and differ just in what they
        // print.
        fixture::RunResult run = run_script(dir, quiet_board(), NAME_OK + FROM_OK + c.line + "\n");
        EXPECT_EQ(run.exit_status, 0);
        if (c.logged) {
            // rfind with position 0 tests for a prefix. The start of the log is enough to tell
            // that logging is on, and the rest of it is not checked here.
            EXPECT_EQ(mask_stamps(run.output).rfind(banner() + "Process of forwarding mail startet  at   ", 0), 0u)
                << run.output;
        } else {
            EXPECT_EQ(run.output, banner());
        }
    }
}

// ---------------------------------------------------------------------------
// Parsed values, shown through a forwarding run of one message from Sysop to
// John Doe on board 5 (own address 3:633/4).

struct Forwarded {
    fixture::RunResult run;
    fixture::Base base;
};

Forwarded forward(const fixture::TempDir& dir, const std::string& script,
                  const fixture::Board& board = mail_board())
{
    // The base has to be read after the run, so it starts empty here. Consistency is checked on
    // the way, which gives every test that uses this helper that check for free.
    Forwarded f{run_script(dir, board, script), {}};
    fixture::expect_base_consistent(dir.path());
    f.base = fixture::read_base(dir.path());
    return f;
}

// The block the program puts in front of a forwarded netmail. Names are in upper case and the
// addressee is fixed, so this fits the default message alone. The area is a parameter because its
// spelling depends on how the FROMBOARD statement refers to the board: by number it is GENERAL, by
// name General.
std::string forwarding_lines(const std::string& to_address, const std::string& area = "GENERAL")
{
    return "* Original:  FROM ... SYSOP (3:633/4)\r\n"
           "* Original:  TO ..... JOHN DOE (" +
           to_address +
           ")\r\n"
           "* Forwarded: BY ..... VELDORIN v1.0 at 3:633/4\r\n"
           "* Moved:     FROM ... AREA " +
           area + "\r\n\r\n";
}

TEST(ParsedValues, NodeAddressesWithDefaults)
{
    // topt is the control line expected at the very start of the text, present when the address
    // has a point other than 0. shown is the address as the forwarding lines print it.
    struct Case {
        std::string item;
        int zone, net, node;
        std::string topt;
        std::string shown;
    };
    // Parts left out come from the own address 3:633, except that a missing node is 0: "5" gives
    // 3:633/5, "2:7" gives 2:633/7 and an empty item gives 3:633/0. The zone is kept in 8 bits, so
    // 300 becomes 300 - 256 = 44. The node wraps at 16 bits, so 65537 becomes 1.
    const Case cases[] = {
        {"2:310/1", 2, 310, 1, "", "2:310/1"},
        {"  2:310/1 ; comment", 2, 310, 1, "", "2:310/1"},
        {"002:00310/0001", 2, 310, 1, "", "2:310/1"},
        {"5", 3, 633, 5, "", "3:633/5"},
        {"310/1.5", 3, 310, 1, "\x01TOPT 5\r\n", "3:310/1.5"},
        {"2:7", 2, 633, 7, "", "2:633/7"},
        {"2:7.2", 2, 633, 7, "\x01TOPT 2\r\n", "2:633/7.2"},
        {"", 3, 633, 0, "", "3:633/0"},
        {".3", 3, 633, 0, "\x01TOPT 3\r\n", "3:633/0.3"},
        {"2:310/", 2, 310, 0, "", "2:310/0"},
        {"2:310/1.", 2, 310, 1, "", "2:310/1"},
        {"300:310/1", 44, 310, 1, "", "44:310/1"},
        {"65537", 3, 633, 1, "", "3:633/1"},
        {"2:310/32767", 2, 310, 32767, "", "2:310/32767"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        fixture::TempDir dir;
        Forwarded f = forward(dir, "NAME John Doe, NODE " + c.item + "\nFROMBOARD #5, NODE\n" + QUIET);
        EXPECT_EQ(f.run.exit_status, 1) << f.run.output;
        ASSERT_EQ(f.base.headers.size(), 2u);
        EXPECT_EQ(f.base.headers[1].dest_zone, c.zone);
        EXPECT_EQ(f.base.headers[1].dest_net, c.net);
        EXPECT_EQ(f.base.headers[1].dest_node, c.node);
        // The control line comes before the forwarding lines, and those before the original text.
        // Comparing the whole text also proves that no control line is written for point 0, as in
        // "2:310/1.".
        EXPECT_EQ(f.base.texts[1], c.topt + forwarding_lines(c.shown) + "Hello John.\r");
    }
}

TEST(ParsedValues, PointNet)
{
    struct Case {
        std::string line;  // "" for no POINTNET statement
        std::string item;
        std::string shown;
    };
    // A node whose zone is the own one and whose net is the POINTNET is shown as a point of the
    // own address: with POINTNET 100, 3:100/7 becomes 3:633/4.7. Another zone or net leaves the
    // address as it is. The number is read up to its first non-digit, so "12abc" is 12, and it
    // wraps at 16 bits, so 65537 is net 1.
    const Case cases[] = {
        {"", "3:100/7", "3:100/7"},
        {"POINTNET 100", "3:100/7", "3:633/4.7"},
        {"POINTNET 100", "2:100/7", "2:100/7"},
        {"POINTNET 100", "3:101/7", "3:101/7"},
        {"POINTNET 3000", "3000/9", "3:633/4.9"},
        {"POINTNET 12 ; points", "12/7", "3:633/4.7"},
        {"POINTNET 12abc", "12/7", "3:633/4.7"},
        {"POINTNET 12, 13", "12/7", "3:633/4.7"},
        {"POINTNET +5", "5/7", "3:633/4.7"},
        {"POINTNET 65537", "1/7", "3:633/4.7"},
        {"POINTNET 000012", "12/7", "3:633/4.7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + " / " + c.item);
        fixture::TempDir dir;
        // POINTNET is placed behind the NAME it affects, so the outcome must not depend on
        // POINTNET being read first.
        Forwarded f = forward(dir, "NAME John Doe, NODE " + c.item + "\nFROMBOARD #5, NODE\n" + QUIET +
                                       (c.line.empty() ? "" : c.line + "\n"));
        EXPECT_EQ(f.run.exit_status, 1) << f.run.output;
        ASSERT_EQ(f.base.headers.size(), 2u);
        // In contrast to a point written in the NODE item, a point that comes from POINTNET has no
        // control line in front of the text.
        EXPECT_EQ(f.base.texts[1], forwarding_lines(c.shown) + "Hello John.\r");
    }
}

TEST(ParsedValues, ForwardText)
{
    struct Case {
        std::string line;
        bool lines;
    };
    // Without the statement the forwarding lines are written. As with DISPLAYLOG, the first word
    // decides.
    const Case cases[] = {
        {"", true},
        {"FORWARDTEXT Yes", true},
        {"FORWARDTEXT YES,NO", true},
        {"FORWARDTEXT no", false},
        {"forwardtext NO YES", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fixture::TempDir dir;
        // An empty case leaves an empty first line, which the reader skips.
        Forwarded f = forward(dir, c.line + "\n" + NAME_OK + FROM_OK + QUIET);
        EXPECT_EQ(f.run.exit_status, 1) << f.run.output;
        ASSERT_EQ(f.base.headers.size(), 2u);
        // When the lines are switched off, the netmail carries the original text with nothing in
        // front of it.
        EXPECT_EQ(f.base.texts[1], (c.lines ? forwarding_lines("3:633/7") : "") + "Hello John.\r");
    }
}

TEST(ParsedValues, DisposalWordsAndKeepOriginal)
{
    struct Case {
        std::string disposal;  // behind the NAME statement's mode items
        std::string keep_original;
        bool kept;
    };
    // A disposal word in the NAME wins over KEEPORIGINAL in both directions. Without one
    // KEEPORIGINAL decides, and without that the original is deleted. In ",, KEEP" the disposal
    // part is empty, so KEEP is not seen and the original goes.
    const Case cases[] = {
        {"", "", false},
        {"", "KEEPORIGINAL NO", false},
        {"", "KEEPORIGINAL YES", true},
        {"", "KEEPORIGINAL yes no", true},
        {", KEEP", "", true},
        {", keep", "KEEPORIGINAL NO", true},
        {", KEEP KEEP", "", true},
        {", KEEP, anything", "", true},
        {", KEEP ; comment", "", true},
        {" ,KEEP", "", true},
        {", DELETE", "", false},
        {", Delete", "KEEPORIGINAL YES", false},
        {",, KEEP", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disposal + " / " + c.keep_original);
        fixture::TempDir dir;
        Forwarded f = forward(dir, "NAME John Doe, NODE 7" + c.disposal + "\n" + FROM_OK + QUIET +
                                       c.keep_original + "\n");
        EXPECT_EQ(f.run.exit_status, 1) << f.run.output;
        ASSERT_EQ(f.base.headers.size(), 2u);
        // The index is checked apart from the headers because a deletion shows in both files.
        ASSERT_EQ(f.base.index.size(), 2u);
        // A kept original keeps its number 1 and gets attribute 0x80. A deleted one stays in the
        // base as a record, but its index number becomes -1 and its attribute 0x01, which is why
        // there are two headers in either case.
        if (c.kept) {
            EXPECT_EQ(f.base.index[0].msg_number, 1);
            EXPECT_EQ(f.base.headers[0].msg_attr, 0x80);
        } else {
            EXPECT_EQ(f.base.index[0].msg_number, -1);
            EXPECT_EQ(f.base.headers[0].msg_attr, 0x01);
        }
    }
}

TEST(ParsedValues, NetmailFlags)
{
    struct Case {
        std::string line;
        int msg_attr, net_attr;
    };
    // A netmail starts with 0x06. PRIVATE adds 0x08, giving 0x0E in the message attribute, while
    // KILL sets 0x01 in the net attribute instead. The flags end at the next comma or ';', so
    // PRIVATE behind either has no effect. Their order and repetition do not matter.
    const Case cases[] = {
        {"FROMBOARD #5, NODE", 0x06, 0x00},
        {"FROMBOARD #5, NODE, PRIVATE", 0x0E, 0x00},
        {"FROMBOARD #5, NODE, KILL", 0x06, 0x01},
        {"FROMBOARD #5, NODE, PRIVATE KILL", 0x0E, 0x01},
        {"FROMBOARD #5, NODE, kill Private", 0x0E, 0x01},
        {"FROMBOARD #5, NODE, KILL KILL", 0x06, 0x01},
        {"FROMBOARD #5, NODE, KILL, PRIVATE", 0x06, 0x01},
        {"FROMBOARD #5, NODE, ; PRIVATE", 0x06, 0x00},
        {"FROMBOARD general @2 @7, NODE, PRIVATE KILL", 0x0E, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fixture::TempDir dir;
        // The name is put in group 7 for the case whose board is limited to groups 2 and 7. Boards
        // without groups take it as well.
        Forwarded f = forward(dir, "NAME John Doe @7, NODE 7\n" + c.line + "\n" + QUIET);
        EXPECT_EQ(f.run.exit_status, 1) << f.run.output;
        ASSERT_EQ(f.base.headers.size(), 2u);
        EXPECT_EQ(f.base.headers[1].msg_attr, c.msg_attr);
        EXPECT_EQ(f.base.headers[1].net_attr, c.net_attr);
    }
}

TEST(ParsedValues, ScannedBoardNames)
{
    struct Case {
        std::string reference;
        std::string name;
    };
    // A board given by number is named in upper case, one given by name as the configuration
    // spells it. "#0051" is read as 005 and so means board 5, not 51.
    const Case cases[] = {
        {"#5", "GENERAL"},
        {"#005", "GENERAL"},
        {"#0051", "GENERAL"},
        {"general", "General"},
        {"GENERAL", "General"},
        {"GENERALX", "General"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        fixture::TempDir dir;
        // QUIET is left out on purpose, since the name of the board is looked for in the log.
        Forwarded f = forward(dir, NAME_OK + "FROMBOARD " + c.reference + ", NODE\n");
        EXPECT_EQ(f.run.exit_status, 1) << f.run.output;
        EXPECT_NE(f.run.output.find("Processing board " + c.name + "\nMsg (No. 1)"), std::string::npos)
            << f.run.output;
        ASSERT_EQ(f.base.headers.size(), 2u);
        // The name in the text must be spelled as in the log, so both come from the same
        // reference.
        EXPECT_EQ(f.base.texts[1], forwarding_lines("3:633/7", c.name) + "Hello John.\r");
    }
}

TEST(ParsedValues, CopyBoardOfANameEntry)
{
    struct Case {
        std::string reference;
        std::string name;
    };
    // The rules for a board in a BOARD item are those of FROMBOARD: number or name, and a longer
    // word such as LOCALMAIL matches Local.
    const Case cases[] = {
        {"#3", "LOCAL"},
        {"#03", "LOCAL"},
        {"local", "Local"},
        {"LOCALMAIL", "Local"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        fixture::TempDir dir;
        // Logging stays on here too. Both statements need BOARD: the one in NAME says where the
        // copy goes, the one in FROMBOARD permits the mode.
        Forwarded f = forward(dir, "NAME John Doe, BOARD " + c.reference + "\nFROMBOARD #5, BOARD\n");
        EXPECT_EQ(f.run.exit_status, 1) << f.run.output;
        EXPECT_NE(f.run.output.find("\n  Forwarding as message-copy to board " + c.name + "\n"),
                  std::string::npos)
            << f.run.output;
        ASSERT_EQ(f.base.headers.size(), 2u);
        EXPECT_EQ(f.base.headers[1].board, 3);
        // A copy to a board gets just the line about the move, without the three lines about
        // sender, addressee and forwarder that a netmail has. The area is the source board, in
        // upper case because the script says #5.
        EXPECT_EQ(f.base.texts[1], "* Moved:     FROM ... AREA GENERAL\r\n\r\nHello John.\r");
    }
}

TEST(ParsedValues, Groups)
{
    struct Case {
        std::string name_groups;
        std::string board_groups;
        bool forwarded;
    };
    const std::string ten = " @1 @2 @3 @4 @5 @6 @7 @8 @9 @10";
    // A board without groups takes every name. A board with groups takes a name that shares at
    // least one of them, in any position, so a name without groups is left out there. The tenth
    // group is compared like the first. 65537 wraps to group 1 before its range is checked.
    const Case cases[] = {
        {"", "", true},
        {" @1 @5", "", true},
        {" @1 @5", " @5", true},
        {" @1 @5", " @7 @1", true},
        {" @1 @5", " @2", false},
        {"", " @2", false},
        {ten, " @10", true},
        {" @10", ten, true},
        {" @65537", " @1", true},
        {" @200", " @200", true},
        {"@7", " @2 @7", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name_groups + " / " + c.board_groups);
        fixture::TempDir dir;
        Forwarded f = forward(dir, "NAME John Doe" + c.name_groups + ", NODE 7\nFROMBOARD #5" +
                                       c.board_groups + ", NODE\n" + QUIET);
        EXPECT_EQ(f.run.exit_status, c.forwarded ? 1 : 0) << f.run.output;
        // The size depends on the outcome, so header 1 is touched further down just when a message
        // was forwarded.
        ASSERT_EQ(f.base.headers.size(), c.forwarded ? 2u : 1u);
        ASSERT_EQ(f.base.index.size(), f.base.headers.size());
        // Forwarded: the netmail to node 7 and the original deleted; else
        // the original as it was, live and unmarked.
        EXPECT_EQ(f.base.index[0].msg_number, c.forwarded ? -1 : 1);
        EXPECT_EQ(f.base.headers[0].msg_attr, c.forwarded ? 0x01 : 0x00);
        if (c.forwarded) {
            EXPECT_EQ(f.base.headers[1].dest_node, 7);
            EXPECT_EQ(f.base.texts[1], forwarding_lines("3:633/7") + "Hello John.\r");
        }
    }
}

// A comment behind a statement is passed over however long it is; a NAME
// whose groups run up to a ';' still reads its mode items behind it, since
// the character behind the groups is passed over untested.
TEST(ParsedValues, CommentsBehindStatements)
{
    // More than 65535 characters, so a length or position kept in 16 bits would wrap inside the
    // comment.
    const std::string comment(200000, 'c');
    expect_faults({
        {NAME_OK + "FROMBOARD #5, NODE ;" + comment + "\nFrombord\n", fault(3, "Frombord", "unknown")},
        {"NAME John Doe, NODE 7, KEEP ; " + comment + "\r\n" + FROM_OK + "KEEPORIGINAL ;x\n",
         fault(3, "KEEPORIGINAL", "missing parameter")},
    });
    fixture::TempDir dir;
    // The first ';' is the character passed over behind the groups, and the second one really
    // starts the comment. Were the first taken as a comment, the NAME would have no mode items and
    // be refused.
    Forwarded f = forward(dir, "NAME John Doe @1 ;NODE 9 ; " + comment + "\nFROMBOARD #5, NODE ; " + comment + "\n" + QUIET);
    EXPECT_EQ(f.run.exit_status, 1) << f.run.output;
    ASSERT_EQ(f.base.headers.size(), 2u);
    EXPECT_EQ(f.base.headers[1].dest_node, 9);
}

TEST(ParsedValues, PersonNames)
{
    // The script's spelling of a name and the addressee of the message it must match.
    struct Case {
        std::string name_part;  // between NAME and the ',' of the mode items
        std::string addressee;  // of the message
    };
    const std::string long_name = std::string(17, 'A') + " " + std::string(17, 'B');
    // Names match without regard to case and with runs of blanks and tabs squeezed to one blank.
    // Neither '=' nor ';' ends a name, so both belong to it. An empty name is a name too and
    // matches a message with an empty addressee.
    const Case cases[] = {
        {" john   DOE", "John Doe"},
        {"\tJohn\t \tDoe\t", "JOHN DOE"},
        {" John Doe@1", "John Doe"},
        {" ", ""},
        {"=John", "=John"},
        {" John Doe; x", "John Doe; x"},
        {std::string(" ") + long_name, long_name},
        {std::string(" ") + std::string(20, 'a') + "     " + std::string(14, 'b'),
         std::string(20, 'A') + " " + std::string(14, 'B')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name_part);
        fixture::TempDir dir;
        Forwarded f = forward(dir, "NAME" + c.name_part + ", NODE 7\nFROMBOARD #5, NODE\n" + QUIET,
                              mail_board(c.addressee));
        EXPECT_EQ(f.run.exit_status, 1) << f.run.output;
        ASSERT_EQ(f.base.headers.size(), 2u);
        // The netmail goes to the addressee as the message names it, which
        // its forwarding lines show in upper case.
        EXPECT_EQ(f.base.headers[1].to_name, c.addressee);
        EXPECT_EQ(f.base.index[0].msg_number, -1);
        // Upper-cased for the ASCII letters alone, which is enough for the names above.
        std::string shown = c.addressee;
        for (char& ch : shown)
            ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
        // Spelled out because forwarding_lines() has JOHN DOE built in.
        EXPECT_EQ(f.base.texts[1], "* Original:  FROM ... SYSOP (3:633/4)\r\n* Original:  TO ..... " + shown +
                                       " (3:633/7)\r\n* Forwarded: BY ..... VELDORIN v1.0 at 3:633/4\r\n"
                                       "* Moved:     FROM ... AREA GENERAL\r\n\r\nHello John.\r");
    }
}

TEST(ParsedValues, ModeItemsInAnyOrder)
{
    // The two statements list the modes in different orders, and neither is the order in which the
    // results are written.
    fixture::TempDir dir;
    Forwarded f = forward(dir, "NAME John Doe, FILE X.TXT BOARD #3 NODE 1\nFROMBOARD #5, FILE NODE BOARD\n" + QUIET);
    EXPECT_EQ(f.run.exit_status, 1) << f.run.output;
    // The original, the netmail and the copy. The text file adds no header, so it is checked
    // separately below.
    ASSERT_EQ(f.base.headers.size(), 3u);
    EXPECT_EQ(f.base.headers[1].board, 1);  // the netmail first
    EXPECT_EQ(f.base.headers[1].dest_node, 1);
    EXPECT_EQ(f.base.headers[2].board, 3);  // then the copy
    EXPECT_NE(fixture::read_text_file(dir / "X.TXT").find("Hello John."), std::string::npos);
}

// ---------------------------------------------------------------------------
// FILE items

// The entries of a board directory other than the board files and the script.
std::vector<std::string> extra_entries(const fs::path& directory)
{
    static const std::vector<std::string> known = {"CONFIG.BBS",   "MSGINFO.BBS", "MSGIDX.BBS",
                                                   "MSGHDR.BBS",   "MSGTOIDX.BBS", "MSGTXT.BBS",
                                                   "RUN.SCR"};
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
        std::string name = fs::relative(entry.path(), directory).generic_string();
        if (std::find(known.begin(), known.end(), name) == known.end())
            names.push_back(name);
    }
    // The order in which a directory is iterated is unspecified, so sorting makes the lists
    // comparable. It also puts a directory in front of its contents, so the last entry of "MAIL",
    // "MAIL/JOHN.TXT" is the file.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileItem, MissingFileIsCreatedEmptyUnderItsHeldName)
{
    struct Case {
        std::string item;
        std::vector<std::string> directories;  // made before the run
        std::vector<std::string> entries;      // expected afterwards
    };
    const std::string seventy = std::string(56, 'A') + ".TXTBBBBBBBBBB";
    const std::string long_directory = "exports-" + std::string(70, 'd');
    const Case cases[] = {
        {"OUT.TXT", {}, {"OUT.TXT"}},
        {"out.txt", {}, {"OUT.TXT"}},
        {"c:out.txt", {}, {"OUT.TXT"}},
        {"MAIL\\JOHN.TXT", {"MAIL"}, {"MAIL", "MAIL/JOHN.TXT"}},
        {"Mail\\john.txt", {"mail"}, {"mail", "mail/JOHN.TXT"}},
        {"mail\\Sub\\john.txt", {"MAIL", "MAIL/sub"}, {"MAIL", "MAIL/sub", "MAIL/sub/JOHN.TXT"}},
        // A long path is used whole, and mapped as a short one is.
        {seventy, {}, {seventy}},
        {std::string(56, 'a') + ".txtbbbbbbbbbb", {}, {seventy}},
        {long_directory + "\\John.txt", {long_directory}, {long_directory, long_directory + "/JOHN.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        fixture::TempDir dir;
        quiet_board().write(dir.path());
        for (const std::string& d : c.directories)
            fs::create_directory(dir / d);
        fixture::write_file(dir / "RUN.SCR", "NAME John Doe, FILE " + c.item + "\nFROMBOARD #5, BOARD\n" + QUIET);
        fixture::RunResult run = fixture::run_veldorin(dir.path(), {"RUN.SCR"});
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(mask_stamps(run.output), banner());
        EXPECT_EQ(extra_entries(dir.path()), c.entries);
        const fs::path created = dir / c.entries.back();
        if (fs::exists(created)) {
            EXPECT_TRUE(fs::is_regular_file(created));
            EXPECT_EQ(fs::file_size(created), 0u);
        }
    }
}

// The file a FILE item made while the script was read is taken back, still
// empty, when the run fails before it forwarded anything: the run leaves the
// directory as it found it.
TEST(FileItem, CreatedFileIsTakenBackWhenTheRunFailsBeforeForwarding)
{
    struct Case {
        std::string script;
        fixture::Board board;
        int level;
        std::string message;
    };
    fixture::Board no_netmail = quiet_board();
    no_netmail.netmail_board(0);
    const Case cases[] = {
        {"NAME John Doe, FILE OUT.TXT\nBOGUS\n", quiet_board(), 4, fault(2, "BOGUS", "unknown")},
        {"NAME John Doe, FILE OUT.TXT BOGUS\n", quiet_board(), 4, fault(1, "NAME", "invalid keyword <BOGUS>")},
        {"NAME John Doe, FILE OUT.TXT FILE TWO.TXT\n", quiet_board(), 4,
         fault(1, "NAME", "FILE parameter given twice")},
        {"NAME John Doe, FILE OUT.TXT, MOVE\n", quiet_board(), 4,
         fault(1, "NAME", "invalid what-to-do-with-orig-message-flag")},
        {"NAME John Doe, FILE OUT.TXT\n", quiet_board(), 4, fault(1, "FROMBOARD", "not found")},
        {"NAME John Doe, FILE OUT.TXT\nFROMBOARD #5, NODE\n", no_netmail, 4, NETMAIL_BOARD_FAULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.script));
        fixture::TempDir dir;
        fixture::RunResult run = run_script(dir, c.board, c.script);
        EXPECT_EQ(run.exit_status, c.level);
        EXPECT_EQ(mask_stamps(run.output), banner() + failure_lines(c.message, c.level));
        EXPECT_EQ(extra_entries(dir.path()), std::vector<std::string>{});
    }
    // A failure after the script was read takes it back as well.
    fixture::TempDir dir;
    quiet_board().write(dir.path());
    fs::remove(dir / "MSGHDR.BBS");
    fixture::write_file(dir / "RUN.SCR", "NAME John Doe, FILE OUT.TXT\nFROMBOARD #5, FILE\n" + QUIET);
    fixture::RunResult run = fixture::run_veldorin(dir.path(), {"RUN.SCR"});
    EXPECT_EQ(run.exit_status, 3);
    EXPECT_EQ(mask_stamps(run.output), banner() + failure_lines("Can't open file <MSGHDR.BBS>!", 3));
    EXPECT_FALSE(fs::exists(dir / "OUT.TXT"));
}

TEST(FileItem, RefusedPaths)
{
    struct Case {
        std::string item;
        // A plain function pointer suffices, because the lambdas below capture nothing and convert
        // to it.
        void (*prepare)(const fs::path& dir);
        std::vector<std::string> entries;  // expected afterwards
    };
    auto mail_dir = [](const fs::path& d) { fs::create_directory(d / "MAIL"); };
    // The contents are written before write permission is taken away, since the other order would
    // hinder the test's own write.
    auto read_only = [](const fs::path& d) {
        fixture::write_file(d / "RO.TXT", std::string("kept\r\n"));
        fs::permissions(d / "RO.TXT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    };
    auto read_only_lower = [](const fs::path& d) {
        fixture::write_file(d / "ro.txt", std::string("kept\r\n"));
        fs::permissions(d / "ro.txt", fs::perms::owner_read);
    };
    auto nothing = [](const fs::path&) {};
    // A FILE item must name a file that can be written or created. Directories are refused with or
    // without the trailing backslash, and a missing directory is not created. The read-only file
    // is tried in two spellings because an existing file is looked up without regard to case.
    const Case cases[] = {
        {"MAIL\\", mail_dir, {"MAIL"}},
        {"MAIL", mail_dir, {"MAIL"}},
        {"mail\\", mail_dir, {"MAIL"}},
        {"NODIR\\JOHN.TXT", nothing, {}},
        {"MAIL\\NODIR\\JOHN.TXT", mail_dir, {"MAIL"}},
        {"RO.TXT", read_only, {"RO.TXT"}},
        {"ro.txt", read_only_lower, {"ro.txt"}},
        {"\\DEV\\NULL", nothing, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        fixture::TempDir dir;
        quiet_board().write(dir.path());
        // Runs behind the writing of the board and before the program starts, so that the program
        // finds the prepared entries.
        c.prepare(dir.path());
        fixture::write_file(dir / "RUN.SCR", "NAME John Doe, FILE " + c.item + "\nFROMBOARD #5, FILE\n");
        fixture::RunResult run = fixture::run_veldorin(dir.path(), {"RUN.SCR"});
        EXPECT_EQ(run.exit_status, 4);
        EXPECT_EQ(mask_stamps(run.output), banner() + failure_lines(fault(1, "NAME", "invalid filename"), 4));
        // A refused item leaves nothing behind: the list holds what prepare() made and no more.
        EXPECT_EQ(extra_entries(dir.path()), c.entries);
        // The two read-only cases differ in the spelling of their file, so both names are tried.
        // The contents must have survived the refusal unchanged.
        for (const char* name : {"RO.TXT", "ro.txt"}) {
            if (fs::exists(dir / name)) {
                EXPECT_EQ(fixture::read_text_file(dir / name), "kept\r\n");
            }
        }
    }
}

TEST(FileItem, ExistingFileIsFoundWithoutRegardToCaseAndKept)
{
    // held is the name as the program shows it in the log: upper case, with backslashes and with
    // the drive letter, although the file on the disk is found without that letter and keeps its
    // own spelling.
    struct Case {
        std::string item;
        std::string on_disk;
        std::string held;
    };
    const Case cases[] = {
        {"JOHN.TXT", "john.txt", "JOHN.TXT"},
        {"john.txt", "JOHN.TXT", "JOHN.TXT"},
        {"mail\\john.txt", "Mail/John.Txt", "MAIL\\JOHN.TXT"},
        {"c:john.txt", "john.txt", "C:JOHN.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        fixture::TempDir dir;
        mail_board().write(dir.path());
        // An on_disk path with a '/' needs its directory before the file can be written.
        if (c.on_disk.find('/') != std::string::npos)
            fs::create_directory(dir / fs::path(c.on_disk).parent_path());
        fixture::write_file(dir / c.on_disk, std::string("old\r\n"));
        fixture::write_file(dir / "RUN.SCR", "NAME John Doe, FILE " + c.item + "\nFROMBOARD #5, FILE\n");
        fixture::RunResult run = fixture::run_veldorin(dir.path(), {"RUN.SCR"});
        // The message for John Doe is appended to the file, which counts as forwarding, hence
        // status 1 with no copy or netmail involved.
        EXPECT_EQ(run.exit_status, 1) << run.output;
        EXPECT_NE(run.output.find("\n  Appending as ASCII-text to file   " + c.held + "\n"), std::string::npos)
            << run.output;
        std::vector<std::string> entries = extra_entries(dir.path());
        EXPECT_EQ(entries.back(), c.on_disk);  // no second file beside it
        std::string contents = fixture::read_text_file(dir / c.on_disk);
        // The old contents must still be at the start, followed by an empty line and the head of
        // the appended message. A run that emptied or overwrote the file would fail here.
        EXPECT_EQ(contents.rfind("old\r\n\r\nDate: ", 0), 0u) << contents;
        EXPECT_NE(contents.find("Hello John."), std::string::npos);
        fixture::expect_base_consistent(dir.path());
    }
}

}  // namespace
