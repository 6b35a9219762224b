// Names beyond ASCII: the board stores addressees in code page 437, a script
// saved on Linux holds UTF-8. Which addressees a NAME finds, which entry
// wins, where the length limit lies, and that no byte of the base or of an
// export file is converted.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

using namespace engine;
using fixture::mask_stamps;

// The same person as different programs store him.
const std::string CP437 = "J\x81rgen M\x81ller";
const std::string UTF8 = "Jürgen Müller";
const std::string CP437_CAPITALS = "J\x9A" "RGEN M\x9A" "LLER";
const std::string LATIN1 = "J\xFCrgen M\xFCller";
const std::string PLAIN = "Jurgen Muller";
const std::string CP437_SPACED = "  j\x81rgen   m\x81ller";

std::string upper_ascii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// One message per addressee on board 5 and the script's NAME statements
// with a FROMBOARD for board 5: the messages forwarded must be those that
// name a file, each appended to that file.
struct Addressee {
    std::string to;
    const char* file;  // nullptr: not forwarded
};

void expect_forwarded(const std::string& script, const std::vector<Addressee>& addressees)
{
    SCOPED_TRACE(::testing::PrintToString(script));
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    for (const Addressee& a : addressees)
        board.message(message_to(a.to));
    prepare(dir, board, script + "FROMBOARD #5, FILE\n");
    fixture::RunResult result = checked_run(dir);

    std::string lines;
    int count = 0;
    for (std::size_t i = 0; i < addressees.size(); ++i) {
        if (addressees[i].file == nullptr)
            continue;
        // The console shows the addressee as stored, upper-cased in ASCII only.
        lines += msg_line(static_cast<int>(i + 1), upper_ascii(addressees[i].to), "SYSOP") +
                 ascii_line(addressees[i].file);
        ++count;
    }
    EXPECT_EQ(result.exit_status, count > 0 ? 1 : 0);
    EXPECT_EQ(mask_stamps(result.output), logged_run(board_lines("GENERAL", lines, count), count));
    // The export holds the addressee's bytes as stored.
    for (const Addressee& a : addressees) {
        if (a.file != nullptr) {
            EXPECT_NE(fixture::read_text_file(dir / a.file).find("To  : " + a.to + "\r\n"), std::string::npos)
                << ::testing::PrintToString(a.to);
        }
    }
}

TEST(CharacterSets, NamesInUtf8AlsoFindTheirCodePage437Form)
{
    struct Case {
        std::string name;
        std::vector<bool> finds;  // CP437, UTF8, CP437_CAPITALS, LATIN1, PLAIN, CP437_SPACED
    };
    const Case cases[] = {
        {"Jürgen Müller", {true, true, false, false, false, true}},
        {"jürgen   müller", {true, true, false, false, false, true}},
        // Only ASCII letters change case, in either form.
        {"JÜRGEN MÜLLER", {false, false, true, false, false, false}},
        // Code page 437 bytes in the script are no UTF-8: they find those bytes only.
        {CP437, {true, false, false, false, false, true}},
        {LATIN1, {false, false, false, true, false, false}},
        {PLAIN, {false, false, false, false, true, false}},
    };
    const std::string addressees[] = {CP437, UTF8, CP437_CAPITALS, LATIN1, PLAIN, CP437_SPACED};
    for (const Case& c : cases) {
        std::vector<Addressee> list;
        for (std::size_t i = 0; i < std::size(addressees); ++i)
            list.push_back({addressees[i], c.finds[i] ? "OUT.TXT" : nullptr});
        expect_forwarded("NAME " + c.name + ", FILE OUT.TXT\n", list);
    }
}

TEST(CharacterSets, NameWithACharacterCodePage437LacksFindsOnlyItsBytesAsWritten)
{
    // Ł is not in code page 437, ó is (0xA2): the name has no second form,
    // neither a partly converted one nor one with a stand-in character.
    expect_forwarded("NAME Łukasz Wójcik, FILE OUT.TXT\n", {
                                                               {"Łukasz Wójcik", "OUT.TXT"},
                                                               {"\xC5\x81ukasz W\xA2jcik", nullptr},
                                                               {"?ukasz W\xA2jcik", nullptr},
                                                               {"ukasz W\xA2jcik", nullptr},
                                                               {"Lukasz W\xA2jcik", nullptr},
                                                           });
}

TEST(CharacterSets, FirstEntryInTableOrderWinsAcrossBothForms)
{
    // The UTF-8 entry first: its code page 437 form is the second entry's name.
    expect_forwarded("NAME Jürgen Müller, FILE FIRST.TXT\nNAME " + CP437 + ", FILE SECOND.TXT\n",
                     {{CP437, "FIRST.TXT"}, {UTF8, "FIRST.TXT"}});
    // The code page 437 entry first: the UTF-8 entry keeps only its own bytes.
    expect_forwarded("NAME " + CP437 + ", FILE FIRST.TXT\nNAME Jürgen Müller, FILE SECOND.TXT\n",
                     {{CP437, "FIRST.TXT"}, {UTF8, "SECOND.TXT"}});

    // The first entry is the only one consulted, even when its groups do not
    // fit and the second entry's would.
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to(CP437));
    board.message(message_to(UTF8));
    prepare(dir, board,
            "NAME Jürgen Müller @2, FILE FIRST.TXT\nNAME " + CP437 + " @1, FILE SECOND.TXT\n"
            "FROMBOARD #5 @1, FILE\n");
    create_empty(dir, {"FIRST.TXT", "SECOND.TXT"});
    Snapshot before = snapshot(dir);
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(mask_stamps(result.output), logged_run(board_lines("GENERAL", "", 0), 0));
    EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
}

TEST(CharacterSets, LengthLimitCountsTheBytesOfTheNameAsWritten)
{
    // 31 characters, four of them umlauts of two bytes each.
    const std::string longest = "Jürgen Müller-Lüdenscheidt Götz";
    ASSERT_EQ(longest.size(), 35u);
    expect_forwarded("NAME " + longest + ", FILE OUT.TXT\n",
                     {{"J\x81rgen M\x81ller-L\x81" "denscheidt G\x94tz", "OUT.TXT"}, {longest, "OUT.TXT"}});

    // One byte more is refused, although its code page 437 form has 32.
    fixture::TempDir dir;
    standard_board().write(dir.path());
    fixture::RunResult result =
        run_script(dir, "NAME Jürgen Müller-Lüdenscheidt Göthe, FILE OUT.TXT\nFROMBOARD #5, FILE\n");
    EXPECT_EQ(result.exit_status, 4);
    EXPECT_EQ(mask_stamps(result.output),
              fixture::banner() +
                  fixture::failure_lines("Error in script file, line 1 -> command NAME: invalid name data!", 4));
}

TEST(CharacterSets, NetmailAndExportCarryTheMessagesOwnBytes)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    fixture::Message m = message_to(CP437);
    m.from = "K\x94nig";
    board.message(m);
    prepare(dir, board, "NAME Jürgen Müller, NODE 2:310/7 FILE OUT.TXT\nFROMBOARD #5, NODE FILE\n");
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("GENERAL",
                                     msg_line(1, "J\x81RGEN M\x81LLER", "K\x94NIG") + netmail_line(2) +
                                         ascii_line("OUT.TXT"),
                                     1),
                         1));
    fixture::Base base = fixture::read_base(dir.path());
    ASSERT_EQ(base.headers.size(), 2u);
    EXPECT_EQ(base.headers[1].to_name, CP437);
    EXPECT_EQ(base.headers[1].from_name, "K\x94nig");
    EXPECT_EQ(base.to_index[1], CP437);
    EXPECT_EQ(base.texts[1],
              "* Original:  FROM ... K\x94NIG (2:310/4)\r\n"
              "* Original:  TO ..... J\x81RGEN M\x81LLER (2:310/7)\r\n"
              "* Forwarded: BY ..... VELDORIN v1.0 at 2:310/4\r\n"
              "* Moved:     FROM ... AREA GENERAL\r\n"
              "\r\n"
              "Hello John.\r");
    std::string export_text = fixture::read_text_file(dir / "OUT.TXT");
    EXPECT_NE(export_text.find("From: K\x94nig\r\nTo  : " + CP437 + "\r\n"), std::string::npos)
        << ::testing::PrintToString(export_text);
}

}  // namespace
