// In-process tables for the script's value parsers, the scanner, the line
// splitter, the stamps and the tables that a whole script fills.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board_builder.h"
#include "platform/error.h"
#include "platform/posix_file_system.h"
#include "platform/stamps.h"
#include "run/config_intake.h"
#include "run/errorlevels.h"
#include "run_binary.h"
#include "script/settings.h"
#include "script/reader.h"
#include "script/scanner.h"
#include "script/tables.h"
#include "script/board_reference.h"
#include "script/file_item.h"
#include "script/decimal.h"
#include "script/net_address.h"
#include "script/person_name.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using veldorin::NameEntry;
using veldorin::ScriptScanner;

// Sets the scanner's line and position directly, so a case can start in the middle of a line, as a
// statement does once its keyword has been read.
ScriptScanner scanner_on(const std::string& line, std::size_t position = 0)
{
    ScriptScanner scanner;
    scanner.line = line;
    scanner.position = position;
    return scanner;
}

// What is still unread of the line. The position is held to the line's length because substr
// throws when it starts beyond the end.
std::string rest(const ScriptScanner& scanner)
{
    return scanner.line.substr(std::min(scanner.position, scanner.line.size()));
}

// Quotes the text and escapes its control characters, so that line ends, tabs and NULs can be told
// apart in a failure message.
std::string shown(const std::string& text) { return ::testing::PrintToString(text); }

// ---------------------------------------------------------------------------

TEST(ReadDecimal, SignDigitsAndWrapAround)
{
    struct Case {
        std::string text;
        std::int16_t value;
    };
    // Leading blanks and one sign are taken, then digits up to the first other character; no
    // digits give 0. The value wraps at 16 bits: 40000 - 65536 = -25536, and 123456 leaves 57920
    // after one 65536, which is -7616 as a signed word.
    const Case cases[] = {
        {"", 0},          {"0", 0},           {"7", 7},           {"12abc", 12},
        {"+5", 5},        {"-5", -5},         {"  \t7", 7},       {"abc", 0},
        {"-", 0},         {"+", 0},           {"- 5", 0},         {"+-5", 0},
        {"32767", 32767}, {"32768", -32768},  {"40000", -25536},  {"65535", -1},
        {"65536", 0},     {"65537", 1},       {"123456", -7616},  {"-32768", -32768},
        {"-32769", 32767}, {"007", 7},        {"12 34", 12},      {"1,2", 1},
        {"99999999999", static_cast<std::int16_t>(99999999999LL % 65536)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(veldorin::read_decimal(c.text), c.value) << shown(c.text);
}

// ---------------------------------------------------------------------------

TEST(Scanner, NextToken)
{
    struct Case {
        std::string line;
        std::size_t start;
        std::string token;
        std::string left;  // the line from the position on, afterwards
    };
    // A token ends at a blank, a tab, a comma, a semicolon or the line end, and the position stays
    // on that character for the caller to look at. A CR, '=', '@', ':' and '/' belong to the
    // token. When a separator comes first, the token is empty, but the blanks before it have been
    // passed.
    const Case cases[] = {
        {"  abc def\n", 0, "abc", " def\n"},
        {"\t abc\tdef\n", 0, "abc", "\tdef\n"},
        {"abc,def\n", 0, "abc", ",def\n"},
        {"abc;x\n", 0, "abc", ";x\n"},
        {"abc\n", 0, "abc", "\n"},
        {"abc", 0, "abc", ""},
        {"  , x\n", 0, "", ", x\n"},
        {"  ; x\n", 0, "", "; x\n"},
        {" \t \n", 0, "", "\n"},
        {"", 0, "", ""},
        {"   ", 0, "", ""},
        {"=YES\n", 0, "=YES", "\n"},
        {"a@b:c/d.e\n", 0, "a@b:c/d.e", "\n"},
        {"NO\rYES\n", 0, "NO\rYES", "\n"},
        {"NAME John\n", 4, "John", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.line));
        ScriptScanner scanner = scanner_on(c.line, c.start);
        EXPECT_EQ(scanner.next_token(), c.token);
        EXPECT_EQ(rest(scanner), c.left);
    }
}

TEST(Scanner, RestOfLine)
{
    struct Case {
        std::string line;
        std::string text;
        std::string left;  // the position stays on the text's first character
    };
    // Unlike next_token, this takes commas and inner blanks along and stops only at ';' or the
    // line end. Blanks in front are skipped and blanks behind are kept: "  12 ; points" gives "12
    // " with its blank. The text is not consumed, so a second call would start on the same
    // character.
    const Case cases[] = {
        {"  12 ; points\n", "12 ", "12 ; points\n"},
        {"\t a, b\tc\n", "a, b\tc", "a, b\tc\n"},
        {"  ;x\n", "", ";x\n"},
        {" \t\n", "", "\n"},
        {"abc", "abc", "abc"},
        {"", "", ""},
        {"x=1 ,2\n", "x=1 ,2", "x=1 ,2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.line));
        ScriptScanner scanner = scanner_on(c.line);
        EXPECT_EQ(scanner.rest_of_line(), c.text);
        EXPECT_EQ(rest(scanner), c.left);
    }
}

// ---------------------------------------------------------------------------

TEST(SplitScriptLines, LineEndsFileEndNulAndByteOrderMark)
{
    using Lines = std::vector<std::string>;
    struct Case {
        std::string contents;
        Lines lines;
    };
    const std::string long_line(300, 'x');
    const std::string bom = "\xEF\xBB\xBF";
    // A CR LF becomes one LF, while a CR elsewhere stays. 0x1A ends the script, and an unfinished
    // last line still gets its LF. A NUL cuts the line together with its LF, so "A\0B\n" is handed
    // on as a bare "A"; within a dropped comment it cuts nothing. Literals holding a NUL need the
    // s suffix to keep their full length, and "\x1A" "B" is written in two parts because the B
    // would otherwise be read as another hex digit.
    const Case cases[] = {
        {"", {}},
        {"\n", {"\n"}},
        {"\n\n", {"\n", "\n"}},
        {"A\nB\n", {"A\n", "B\n"}},
        {"A\r\nB\r\n", {"A\n", "B\n"}},
        {"A\rB\n", {"A\rB\n"}},
        {"A\r\r\n", {"A\r\n"}},
        {"A", {"A\n"}},
        {"A\nB", {"A\n", "B\n"}},
        {"A\nB\r", {"A\n", "B\r\n"}},
        {"A\n\x1A" "B\n", {"A\n"}},
        {"A\x1A" "B\n", {"A\n"}},
        {"\x1A", {}},
        {"\x1A\nA\n", {}},
        {"A\0B\nC\n"s, {"A", "C\n"}},
        {"\0\n"s, {""}},
        {long_line + "\nB\n", {long_line + "\n", "B\n"}},
        // A comment line is handed on as its ";" alone: the rest is never read.
        {"  \t\n;c\n", {"  \t\n", ";\n"}},
        {"  ; " + std::string(1000, 'x') + "\nN\n", {"  ;\n", "N\n"}},
        // So is a comment behind a statement whose words end at the ';' ...
        {"FROMBOARD #2, NODE ; " + std::string(1000, 'x') + "\r\nN\n", {"FROMBOARD #2, NODE ;\n", "N\n"}},
        {"name John @1, NODE 7 ;c\n", {"name John @1, NODE 7 ;\n"}},
        {"X ; a\0b\x1A" "c\n"s, {"X ;\n"}},
        // ... but not behind a NAME whose name or groups run up to it,
        // which the statement reads on behind it.
        {"NAME John ; Doe, NODE 7\n", {"NAME John ; Doe, NODE 7\n"}},
        {" Name=John @1 ;NODE 7 ;c\n", {" Name=John @1 ;NODE 7 ;c\n"}},
        // A byte-order mark is dropped at the start of the file only, and once.
        {bom + "A\n", {"A\n"}},
        {bom, {}},
        {bom + "\r\nA\r\n", {"\n", "A\n"}},
        {bom + "\x1A" "A\n", {}},
        {bom + bom + "A\n", {bom + "A\n"}},
        {"A\n" + bom + "B\n", {"A\n", bom + "B\n"}},
        {" " + bom + "A\n", {" " + bom + "A\n"}},
        {"\xEF\xBB" "A\n", {"\xEF\xBB" "A\n"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(veldorin::split_script_lines(c.contents), c.lines) << shown(c.contents);
        // The script is read a piece at a time: wherever a piece ends (inside
        // a CR LF, a byte-order mark, a comment), the lines are the same.
        std::vector<std::string> lines;
        veldorin::ScriptLineSplitter splitter;
        auto keep = [&](std::string& line) { lines.push_back(line); };
        // Each view shows the loop's own `byte`, which is gone after the pass. The splitter has to
        // carry over by itself whatever it needs between calls, such as a CR that may yet turn out
        // to be half of a CR LF.
        for (char byte : c.contents)
            splitter.feed(std::string_view(&byte, 1), keep);
        // Only this call tells the splitter that no more bytes come. Without it, a last line with
        // no LF, such as the "B" of "A\nB", would be missing from the result.
        splitter.finish(keep);
        EXPECT_EQ(lines, c.lines) << "byte by byte: " << shown(c.contents);
    }
}

// ---------------------------------------------------------------------------

TEST(PersonName, Forms)
{
    struct Case {
        std::string line;
        bool ok;
        std::string name;
        std::string left;  // the line from the position on, on success
    };
    const std::string a17(17, 'A'), b17(17, 'B');
    const Case cases[] = {
        {"John   Doe  , NODE 1\n", true, "JOHN DOE", ", NODE 1\n"},
        {"john\tdoe@1\n", true, "JOHN DOE", "@1\n"},
        {"john doe @1\n", true, "JOHN DOE", "@1\n"},
        {", NODE 2:310/1\n", true, "", ", NODE 2:310/1\n"},
        {"@1, NODE 1\n", true, "", "@1, NODE 1\n"},
        {"=John, NODE 1\n", true, "=JOHN", ", NODE 1\n"},
        {"John;Doe=x, N\n", true, "JOHN;DOE=X", ", N\n"},
        {"J\xF6rg M\xFCller, N\n", true, "J\xF6RG M\xFCLLER", ", N\n"},
        {a17 + " " + b17 + ",\n", true, a17 + " " + b17, ",\n"},
        {std::string(35, 'a') + ",\n", true, std::string(35, 'A'), ",\n"},
        {std::string(20, 'a') + " \t  " + std::string(14, 'b') + ",\n", true,
         std::string(20, 'A') + " " + std::string(14, 'B'), ",\n"},
        {std::string(36, 'a') + ",\n", false, "", ""},
        {a17 + " " + b17 + "B,\n", false, "", ""},
        {a17 + "   " + b17 + "B,\n", false, "", ""},
        {"John Doe\n", false, "", ""},
        {"John Doe ; x\n", false, "", ""},
        {"John Doe", false, "", ""},
        {"John ", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.line));
        ScriptScanner scanner = scanner_on(c.line);
        NameEntry entry;
        EXPECT_EQ(veldorin::parse_person_name(scanner, entry), c.ok);
        if (c.ok) {
            EXPECT_EQ(entry.name, c.name);
            EXPECT_EQ(rest(scanner), c.left);
        }
    }
}

// ---------------------------------------------------------------------------

TEST(NetAddress, Forms)
{
    struct Case {
        std::string line;
        bool ok;
        int zone, net, node, point;
        std::string left;
    };
    const Case cases[] = {
        {"2:310/1, KEEP\n", true, 2, 310, 1, 0, ", KEEP\n"},
        {"310/1.5\n", true, 0, 310, 1, 5, "\n"},
        {"12 FILE X\n", true, 0, 0, 12, 0, " FILE X\n"},
        {"2:7\n", true, 2, 0, 7, 0, "\n"},
        {"2:7.3\n", true, 2, 0, 7, 3, "\n"},
        {", KEEP\n", true, 0, 0, 0, 0, ", KEEP\n"},
        {"\n", true, 0, 0, 0, 0, "\n"},
        {"", true, 0, 0, 0, 0, ""},
        {"2:310/\n", true, 2, 310, 0, 0, "\n"},
        {"2:310/1.\n", true, 2, 310, 1, 0, "\n"},
        {".5\n", true, 0, 0, 0, 5, "\n"},
        {" \t2:310/1\n", true, 2, 310, 1, 0, "\n"},
        {"300:310/1\n", true, 44, 310, 1, 0, "\n"},
        {"257:1/1\n", true, 1, 1, 1, 0, "\n"},
        {"2:310/1:5\n", true, 2, 310, 1, 0, ":5\n"},
        {"2:310/1/5\n", true, 2, 310, 1, 0, "/5\n"},
        {"2:310/1.2.3\n", true, 2, 310, 1, 2, ".3\n"},
        {"-5\n", true, 0, 0, 0, 0, "-5\n"},
        {"999999\n", true, 0, 0, 16959, 0, "\n"},
        {"2:310/32767.32767\n", true, 2, 310, 32767, 32767, "\n"},
        {"0:310/1\n", false, 0, 0, 0, 0, ""},
        {"2:0/1\n", false, 0, 0, 0, 0, ""},
        {"2:/1\n", false, 0, 0, 0, 0, ""},
        {"/1\n", false, 0, 0, 0, 0, ""},
        {":310/1\n", false, 0, 0, 0, 0, ""},
        {"2:310/1234567\n", false, 0, 0, 0, 0, ""},
        {"1234567\n", false, 0, 0, 0, 0, ""},
        {"2:310/1.1234567\n", false, 0, 0, 0, 0, ""},
        {"256:310/1\n", false, 0, 0, 0, 0, ""},
        {"2:40000/1\n", false, 0, 0, 0, 0, ""},
        {"2:310/40000\n", false, 0, 0, 0, 0, ""},
        {"123456\n", false, 0, 0, 0, 0, ""},
        {"2:310/1.40000\n", false, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.line));
        ScriptScanner scanner = scanner_on(c.line);
        NameEntry entry;
        EXPECT_EQ(veldorin::parse_net_address(scanner, entry), c.ok);
        if (c.ok) {
            EXPECT_TRUE(entry.address_valid);
            EXPECT_EQ(entry.address.zone, c.zone);
            EXPECT_EQ(entry.address.net, c.net);
            EXPECT_EQ(entry.address.node, c.node);
            EXPECT_EQ(entry.address.point, c.point);
            EXPECT_EQ(rest(scanner), c.left);
        }
    }
}

// ---------------------------------------------------------------------------

std::unique_ptr<veldorin::ConfigRecord> config_of(const fixture::Board& board)
{
    auto config = std::make_unique<veldorin::ConfigRecord>();
    std::vector<unsigned char> bytes = board.config_bytes();
    // Takes the leading sizeof(ConfigRecord) bytes of the fixture's image, which must be at least
    // that long.
    std::copy(bytes.begin(), bytes.begin() + sizeof(veldorin::ConfigRecord),
              reinterpret_cast<unsigned char*>(config.get()));
    return config;
}

TEST(ResolveBoard, ByNumberAndByName)
{
    fixture::Board board;
    board.area(2, "NET")
        .area(5, "General")
        .area(7, "NETMAIL")
        .area(8, "International Chat")
        .area(123, "Big")
        .area(200, "Last")
        .raw_area(4, 0, "Ghost")
        .raw_area(6, 200, "Highbit")
        .raw_area(9, 100, "Overlong length byte");
    const std::unique_ptr<veldorin::ConfigRecord> owned = config_of(board);
    const veldorin::ConfigRecord& config = *owned;

    struct Case {
        std::string reference;
        bool ok;
        int number;
        std::string name;
    };
    const Case cases[] = {
        {"#5", true, 5, "GENERAL"},
        {"#05", true, 5, "GENERAL"},
        {"#005", true, 5, "GENERAL"},
        {"#0051", true, 5, "GENERAL"},
        {"#1234", true, 123, "BIG"},
        {"#200", true, 200, "LAST"},
        {"#8", true, 8, "INTERNATIONAL CH"},
        {"#9", true, 9, "OVERLONG LENGTH "},
        {"#0", false, 0, ""},
        {"#201", false, 0, ""},
        {"#999", false, 0, ""},
        {"#", false, 0, ""},
        {"#1a", false, 0, ""},
        {"#a", false, 0, ""},
        {"#-5", false, 0, ""},
        {"#12x4", false, 0, ""},
        {"#3", false, 0, ""},   // not set up
        {"#4", false, 0, ""},   // length byte 0
        {"#6", false, 0, ""},   // length byte above 127
        {"general", true, 5, "General"},
        {"GENERAL", true, 5, "General"},
        {"GENERALX", true, 5, "General"},
        {"GEN", false, 0, ""},
        {"NET", true, 2, "NET"},
        {"NETMAIL", true, 2, "NET"},
        {"netmailbox", true, 2, "NET"},
        {"international ch", true, 8, "International Ch"},
        {"International Chat", true, 8, "International Ch"},
        {"overlong length bytes", true, 9, "Overlong length "},
        {"Ghost", false, 0, ""},
        {"Highbit", false, 0, ""},
        {"", false, 0, ""},
        {"5", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        std::string name;
        std::uint8_t number = 0;
        EXPECT_EQ(veldorin::resolve_board(c.reference, config, name, number), c.ok);
        if (c.ok) {
            EXPECT_EQ(number, c.number);
            EXPECT_EQ(name, c.name);
        }
    }
}

TEST(ResolveBoard, FirstBoardInNumberOrderWins)
{
    fixture::Board board;
    board.area(2, "NETMAIL").area(7, "NET");
    const std::unique_ptr<veldorin::ConfigRecord> owned = config_of(board);
    const veldorin::ConfigRecord& config = *owned;
    struct Case {
        std::string reference;
        int number;
    };
    for (const Case& c : {Case{"NETMAIL", 2}, Case{"NET", 7}, Case{"NETX", 7}, Case{"netmail2", 2}}) {
        SCOPED_TRACE(c.reference);
        std::string name;
        std::uint8_t number = 0;
        ASSERT_TRUE(veldorin::resolve_board(c.reference, config, name, number));
        EXPECT_EQ(number, c.number);
    }
}

// ---------------------------------------------------------------------------

TEST(Stamps, DateAndTimeForms)
{
    struct Case {
        int day, month, year;  // month 1..12, full year
        std::string date;
    };
    // The day has no leading zero and the year keeps its last two digits, so 2100 gives 00 and
    // 1911 gives 11. Every month occurs at least once, which covers all the names.
    const Case cases[] = {
        {5, 1, 1989, "5 Jan 89"},   {15, 1, 1989, "15 Jan 89"}, {1, 3, 2000, "1 Mar 00"},
        {9, 2, 2001, "9 Feb 01"},   {10, 4, 2010, "10 Apr 10"}, {31, 5, 1999, "31 May 99"},
        {30, 6, 2024, "30 Jun 24"}, {4, 7, 1976, "4 Jul 76"},   {20, 8, 2100, "20 Aug 00"},
        {21, 9, 2005, "21 Sep 05"}, {1, 10, 2026, "1 Oct 26"},  {11, 11, 1911, "11 Nov 11"},
        {25, 12, 1990, "25 Dec 90"},
    };
    for (const Case& c : cases) {
        std::tm local{};
        local.tm_mday = c.day;
        // std::tm counts months from 0 and years from 1900. The weekday and the day of the year
        // stay 0, so the stamp has to come from the three fields set here.
        local.tm_mon = c.month - 1;
        local.tm_year = c.year - 1900;
        EXPECT_EQ(veldorin::date_stamp_of(local), c.date);
    }
    struct TimeCase {
        int hour, minute, second;
        std::string time;
    };
    // Here, unlike the day in the date, each part is filled up to two digits.
    for (const TimeCase& c : {TimeCase{7, 5, 9, "07:05:09"}, TimeCase{0, 0, 0, "00:00:00"},
                              TimeCase{23, 59, 59, "23:59:59"}, TimeCase{12, 30, 0, "12:30:00"}}) {
        std::tm local{};
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_sec = c.second;
        EXPECT_EQ(veldorin::time_stamp_of(local), c.time);
    }
}

// ---------------------------------------------------------------------------

TEST(RunSettingsFromConfig, AddressAndNetmailBoard)
{
    struct Case {
        int zone, net, node, netmail;
        bool address_valid, netmail_present;
    };
    const Case cases[] = {
        {2, 310, 4, 1, 1, 1},   {2, 310, 0, 1, 1, 1},   {0, 310, 4, 1, 0, 1},
        {2, 0, 4, 1, 0, 1},     {2, 310, 4, 0, 1, 0},   {2, 310, 4, 200, 1, 1},
        {2, 310, 4, 201, 1, 0}, {2, 310, 4, 255, 1, 0}, {255, -1, -1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.zone) + ":" + std::to_string(c.net) + "/" + std::to_string(c.node) +
                     " netmail " + std::to_string(c.netmail));
        fixture::Board board;
        board.own_address(static_cast<std::uint8_t>(c.zone), static_cast<std::int16_t>(c.net),
                          static_cast<std::int16_t>(c.node))
            .netmail_board(static_cast<std::uint8_t>(c.netmail));
        veldorin::RunSettings settings;
        settings.forward_text = false;  // whatever stood there before
        settings.display_log = false;
        settings.keep_original = true;
        settings.point_net = 7;
        veldorin::init_run_settings(settings, *config_of(board));
        EXPECT_EQ(settings.own_zone, c.zone);
        EXPECT_EQ(settings.own_net, c.net);
        EXPECT_EQ(settings.own_node, c.node);
        EXPECT_EQ(settings.own_address_valid, c.address_valid);
        EXPECT_EQ(settings.netmail_board, c.netmail);
        EXPECT_EQ(settings.netmail_board_present, c.netmail_present);
        EXPECT_TRUE(settings.forward_text);
        EXPECT_FALSE(settings.keep_original);
        EXPECT_TRUE(settings.display_log);
        EXPECT_EQ(settings.point_net, 0);
    }
}

// ---------------------------------------------------------------------------
// Whole scripts read in-process. FILE items are resolved against the current
// directory, so each read happens inside its own directory.

class ChangeDirectory {
public:
    // The old directory is stored before the change, and the destructor goes back to it, also when
    // an exception leaves the scope. The current directory belongs to the whole process, so
    // nothing else may depend on it while such an object lives.
    explicit ChangeDirectory(const fs::path& to) : back_(fs::current_path()) { fs::current_path(to); }
    ~ChangeDirectory() { fs::current_path(back_); }
    // A copy would go back to the old directory a second time, at whatever moment it happened to
    // end.
    ChangeDirectory(const ChangeDirectory&) = delete;
    ChangeDirectory& operator=(const ChangeDirectory&) = delete;

private:
    fs::path back_;
};

struct ReadResult {
    veldorin::RunSettings settings;
    std::unique_ptr<veldorin::ScriptTables> tables = std::make_unique<veldorin::ScriptTables>();
    std::optional<std::string> failure;
    int level = 0;
    std::vector<veldorin::MadeFile> made_files;
};

// The board used unless a test passes its own. Its address 3:633/4 is where the zone 3 and net 633
// in the expected entries come from.
fixture::Board script_board()
{
    fixture::Board board;
    board.own_address(3, 633, 4).netmail_board(1).area(1, "Netmail").area(3, "Local").area(5, "General");
    return board;
}

ReadResult read_in(const fixture::TempDir& dir, const std::string& script,
                   const fixture::Board& board = script_board())
{
    fixture::write_file(dir / "RUN.SCR", script);
    ReadResult result;
    std::unique_ptr<veldorin::ConfigRecord> config = config_of(board);
    ChangeDirectory here(dir.path());
    veldorin::init_run_settings(result.settings, *config);
    veldorin::PosixFileSystem files;
    veldorin::DosNames names(files);
    veldorin::ScriptContext context(result.settings, *result.tables, *config, files, names);
    context.made_files = &result.made_files;
    try {
        veldorin::read_script("RUN.SCR", context);
    } catch (const veldorin::Error& failure) {
        result.failure = failure.text();
        result.level = veldorin::errorlevel_of(failure.kind());
    }
    return result;
}

std::vector<int> groups_of(const int (&groups)[veldorin::MAX_GROUPS])
{
    return std::vector<int>(groups, groups + veldorin::MAX_GROUPS);
}

TEST(ReadScript, NameEntryFields)
{
    fixture::TempDir dir2;
    fs::create_directory(dir2 / "MAIL");
    ReadResult r = read_in(dir2,
                "NAME John  Doe @1 @5, BOARD #3 FILE mail\\john.txt, KEEP\n"
                "NAME Jane Roe, NODE 2:7.3, DELETE\n"
                "NAME Jim, NODE 310/9\n"
                "NAME Jim, BOARD local\n"
                "FROMBOARD #5, BOARD\n");
    ASSERT_FALSE(r.failure.has_value()) << *r.failure;
    const veldorin::ScriptTables& t = *r.tables;
    ASSERT_EQ(t.name_entry_count, 4);

    const NameEntry& john = t.name_table[0];
    EXPECT_EQ(john.name, "JOHN DOE");
    EXPECT_EQ(john.group_count, 2);
    EXPECT_EQ(groups_of(john.groups), (std::vector<int>{1, 5, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(john.board_valid);
    EXPECT_EQ(john.board_number, 3);
    EXPECT_EQ(john.board_name, "LOCAL");
    EXPECT_TRUE(john.file_valid);
    EXPECT_EQ(john.file_path, "MAIL\\JOHN.TXT");
    EXPECT_TRUE(fs::is_regular_file(dir2 / "MAIL" / "JOHN.TXT"));
    EXPECT_TRUE(john.keep_flag);
    EXPECT_FALSE(john.delete_flag);
    // Zone and net are filled from the own address for every entry, with or without NODE.
    EXPECT_FALSE(john.address_valid);
    EXPECT_EQ(john.address.zone, 3);
    EXPECT_EQ(john.address.net, 633);
    EXPECT_EQ(john.address.node, 0);
    EXPECT_EQ(john.address.point, 0);

    const NameEntry& jane = t.name_table[1];
    EXPECT_EQ(jane.name, "JANE ROE");
    EXPECT_TRUE(jane.address_valid);
    EXPECT_EQ(jane.address.zone, 2);
    EXPECT_EQ(jane.address.net, 633);
    EXPECT_EQ(jane.address.node, 7);
    EXPECT_EQ(jane.address.point, 3);
    EXPECT_FALSE(jane.keep_flag);
    EXPECT_TRUE(jane.delete_flag);
    EXPECT_FALSE(jane.board_valid);
    EXPECT_FALSE(jane.file_valid);
    EXPECT_EQ(jane.group_count, 0);

    const NameEntry& jim = t.name_table[2];
    EXPECT_EQ(jim.address.zone, 3);
    EXPECT_EQ(jim.address.net, 310);
    EXPECT_EQ(jim.address.node, 9);
    EXPECT_FALSE(jim.keep_flag);
    EXPECT_FALSE(jim.delete_flag);

    // The same name twice gives two entries in script order.
    const NameEntry& jim2 = t.name_table[3];
    EXPECT_EQ(jim2.name, "JIM");
    EXPECT_FALSE(jim2.address_valid);
    EXPECT_EQ(jim2.board_name, "Local");
    EXPECT_EQ(jim2.board_number, 3);
}

TEST(ReadScript, FileItemIsHeldWhole)
{
    struct Case {
        std::string token, held;
        std::string directory;  // made before the script is read, when given
        std::string created;    // where the file then lies
    };
    const std::string long_directory = "exports-" + std::string(70, 'd');
    const Case cases[] = {
        {std::string(56, 'a') + ".txt" + std::string(10, 'b'), std::string(56, 'A') + ".TXT" + std::string(10, 'B'),
         "", std::string(56, 'A') + ".TXT" + std::string(10, 'B')},
        // A long path is mapped as a short one is: its directory found in any
        // case, a trailing backslash dropped.
        {long_directory + "\\John.txt\\", "EXPORTS-" + std::string(70, 'D') + "\\JOHN.TXT", long_directory,
         long_directory + "/JOHN.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        fixture::TempDir dir;
        if (!c.directory.empty())
            fs::create_directory(dir / c.directory);
        ReadResult r = read_in(dir, "NAME John Doe, FILE " + c.token + "\nFROMBOARD #5, FILE\n");
        ASSERT_FALSE(r.failure.has_value()) << *r.failure;
        EXPECT_EQ(r.tables->name_table[0].file_path, c.held);
        EXPECT_EQ(r.tables->name_table[0].file_system_path, c.created);
        EXPECT_TRUE(fs::is_regular_file(dir / c.created));
    }
}

// A run that changed nothing takes back what its FILE items made, but only
// a file that is still empty and still the one it made: one written to, or
// put in its place (a file, a link), is the sysop's.
TEST(MadeFiles, OnlyAnEmptyFileStillTheOneMadeIsTakenBack)
{
    struct Case {
        const char* what;
        void (*after)(const fs::path& file);
        bool taken_back;
    };
    const Case cases[] = {
        {"still empty", [](const fs::path&) {}, true},
        {"written to", [](const fs::path& file) { fixture::write_file(file, std::string("mail")); }, false},
        // Made while the first still stands, so that it cannot take over
        // the first one's inode number.
        {"another empty file in its place",
         [](const fs::path& file) {
             fixture::write_file(file.string() + ".NEW", std::string());
             fs::rename(file.string() + ".NEW", file);
         },
         false},
        {"a link to an empty file in its place",
         [](const fs::path& file) {
             fs::remove(file);
             fixture::write_file(file.string() + ".ELSE", std::string());
             fs::create_symlink(file.filename().string() + ".ELSE", file);
         },
         false},
        {"gone", [](const fs::path& file) { fs::remove(file); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        fs::create_directory(dir / "MAIL");
        ReadResult r = read_in(dir, "NAME John Doe, FILE MAIL\\OUT.TXT\nFROMBOARD #5, FILE\n");
        ASSERT_FALSE(r.failure.has_value()) << *r.failure;
        const fs::path file = dir / "MAIL" / "OUT.TXT";
        ASSERT_EQ(r.made_files.size(), 1u);
        c.after(file);
        veldorin::PosixFileSystem files;
        {
            ChangeDirectory here(dir.path());
            veldorin::remove_made_files(files, r.made_files);
        }
        EXPECT_EQ(fs::exists(fs::symlink_status(file)), !c.taken_back && std::string(c.what) != "gone");
    }
}

TEST(ReadScript, FromBoardEntryFields)
{
    fixture::TempDir dir;
    ReadResult r = read_in(dir, "NAME John Doe, NODE 7\nFROMBOARD #5, BOARD FILE\n");
    ASSERT_FALSE(r.failure.has_value()) << *r.failure;
    ASSERT_EQ(r.tables->board_entry_count, 1);
    const veldorin::FromBoardEntry& plain = r.tables->board_table[0];
    EXPECT_EQ(plain.board_number, 5);
    EXPECT_EQ(plain.board_name, "GENERAL");
    EXPECT_FALSE(plain.mode_node);
    EXPECT_TRUE(plain.mode_board);
    EXPECT_TRUE(plain.mode_file);
    EXPECT_EQ(plain.msg_attr_or, 0);
    EXPECT_EQ(plain.net_attr_or, 0);
    EXPECT_EQ(plain.group_count, 0);
    EXPECT_FALSE(r.settings.node_mode_demanded);

    fixture::TempDir dir2;
    r = read_in(dir2,
                "NAME John Doe, NODE 7\n"
                "FROMBOARD general @2 @7, NODE, PRIVATE KILL\n"
                "FROMBOARD #5, NODE NODE BOARD, kill\n"
                "FROMBOARD #3 @200, FILE\n");
    ASSERT_FALSE(r.failure.has_value()) << *r.failure;
    ASSERT_EQ(r.tables->board_entry_count, 3);
    const veldorin::FromBoardEntry& general = r.tables->board_table[0];
    EXPECT_EQ(general.board_number, 5);
    EXPECT_EQ(general.board_name, "General");
    EXPECT_EQ(general.group_count, 2);
    EXPECT_EQ(groups_of(general.groups), (std::vector<int>{2, 7, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(general.mode_node);
    EXPECT_FALSE(general.mode_board);
    EXPECT_FALSE(general.mode_file);
    EXPECT_EQ(general.msg_attr_or, 0x08);
    EXPECT_EQ(general.net_attr_or, 0x01);
    const veldorin::FromBoardEntry& second = r.tables->board_table[1];
    EXPECT_TRUE(second.mode_node);
    EXPECT_TRUE(second.mode_board);
    EXPECT_EQ(second.msg_attr_or, 0x00);
    EXPECT_EQ(second.net_attr_or, 0x01);
    const veldorin::FromBoardEntry& third = r.tables->board_table[2];
    EXPECT_EQ(third.board_number, 3);
    EXPECT_EQ(third.board_name, "LOCAL");
    EXPECT_EQ(third.group_count, 1);
    EXPECT_EQ(third.groups[0], 200);
    EXPECT_TRUE(r.settings.node_mode_demanded);
}

TEST(ReadScript, SwitchValues)
{
    struct Case {
        std::string lines;
        bool forward_text, keep_original, display_log;
        int point_net;
    };
    const Case cases[] = {
        {"", 1, 0, 1, 0},
        {"FORWARDTEXT no\n", 0, 0, 1, 0},
        {"DISPLAYLOG Yes\n", 1, 0, 1, 0},
        {"DISPLAYLOG NO\nFORWARDTEXT NO\nKEEPORIGINAL YES\n", 0, 1, 0, 0},
        {"KEEPORIGINAL YES NO\n", 1, 1, 1, 0},
        {"DISPLAYLOG YES,NO\n", 1, 0, 1, 0},
        {"displaylog no;yes\n", 1, 0, 0, 0},
        {"POINTNET 3000\n", 1, 0, 1, 3000},
        {"POINTNET 12 ; points\n", 1, 0, 1, 12},
        {"POINTNET 12abc\n", 1, 0, 1, 12},
        {"POINTNET +5\n", 1, 0, 1, 5},
        {"POINTNET 65537\n", 1, 0, 1, 1},
        {"POINTNET 32767\n", 1, 0, 1, 32767},
        {"POINTNET 000012\n", 1, 0, 1, 12},
        {"POINTNET 000001\n", 1, 0, 1, 1},
        // The digit count looks at the very start only: behind a sign, seven digits pass.
        {"POINTNET +1000000\n", 1, 0, 1, 16960},
        {"POINTNET\t7, 8\n", 1, 0, 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.lines));
        fixture::TempDir dir;
        ReadResult r = read_in(dir, "NAME John Doe, NODE 7\n" + c.lines + "FROMBOARD #5, NODE\n");
        ASSERT_FALSE(r.failure.has_value()) << *r.failure;
        EXPECT_EQ(r.settings.forward_text, c.forward_text);
        EXPECT_EQ(r.settings.keep_original, c.keep_original);
        EXPECT_EQ(r.settings.display_log, c.display_log);
        EXPECT_EQ(r.settings.point_net, c.point_net);
    }
}

TEST(ReadScript, FailureCarriesTextAndLevel)
{
    fixture::TempDir dir;
    ReadResult r = read_in(dir, "\n; comment\nNAME John Doe\n");
    ASSERT_TRUE(r.failure.has_value());
    EXPECT_EQ(*r.failure, "Error in script file, line 3 -> command NAME: invalid name data!");
    EXPECT_EQ(r.level, 4);

    fixture::TempDir dir2;
    r = read_in(dir2, "NAME John Doe, NODE 7\nFROMBOARD #5, NODE\n",
                [] {
                    // The usual board with its netmail number set to 0. Both script lines are
                    // valid by themselves; the failure comes from a NODE mode meeting a
                    // configuration without a netmail board, and its text accordingly names no
                    // line.
                    fixture::Board b = script_board();
                    b.netmail_board(0);
                    return b;
                }());
    ASSERT_TRUE(r.failure.has_value());
    EXPECT_EQ(*r.failure, "Error in script file: NODE-mode demanded but invalid Netmailboard parameter given!");
    EXPECT_EQ(r.level, 4);
}

}  // namespace
