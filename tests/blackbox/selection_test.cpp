// Which messages a board entry forwards: the scan of the loaded index, the
// addressee key, the name lookup, the groups, the forwarded mark; and the
// console lines of the board pass around it.
#include <gtest/gtest.h>

#include <map>

#include <filesystem>

#include "engine_fixture.h"

namespace {

using namespace engine;
using fixture::banner;
using fixture::mask_stamps;
using fixture::failure_lines;

// Folds only the letters a to z and leaves blanks and tabs alone, so "  john   doe" becomes "
// JOHN   DOE". The expected console lines rely on that, because they show the stored spacing.
std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// One name entry without groups and one board entry, both allowing FILE. Tests that share it vary
// only the stored message, so a different outcome can only come from the message.
const std::string FILE_SCRIPT = "NAME John Doe, FILE OUT.TXT\nFROMBOARD #5, FILE\n";

TEST(BoardPass, PrintsTheTenLinesOfTwoBoardsOfWhichTheSecondForwardsOne)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("Someone Else", 7));
    board.message(message_to("John Doe", 5));
    // The entry for board 7 stands first, and the expected output has SYSOP before GENERAL: boards
    // are worked in the order of the script. The message on board 5 is shown as number 2 because
    // numbers run through the whole base, not per board.
    prepare(dir, board, "NAME John Doe, FILE OUT.TXT\nFROMBOARD #7, FILE\nFROMBOARD #5, FILE\n");
    fixture::RunResult result = checked_run(dir);
    // Exit status 1 stands for at least one forwarded message, not for the count: the test with
    // four forwarded messages expects 1 as well. A run that forwards nothing ends with 0.
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("SYSOP", "", 0) +
                             board_lines("GENERAL", msg_line(2, "JOHN DOE", "SYSOP") + ascii_line("OUT.TXT"), 1),
                         1));
}

TEST(BoardPass, PrintsNothingWithTheLogOff)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("Someone Else", 7));
    board.message(message_to("John Doe", 5));
    prepare(dir, board,
            "DISPLAYLOG NO\nNAME John Doe, NODE 2:310/7 BOARD #6 FILE OUT.TXT\n"
            "FROMBOARD #7, FILE\nFROMBOARD #5, NODE BOARD FILE\n");
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 1);
    // The output is compared without masking, so even a single stamped log line would fail the
    // test.
    EXPECT_EQ(result.output, banner());
    fixture::Base base = fixture::read_base(dir.path());
    // Two stored messages plus one netmail and one board copy make four index records. The export
    // adds no record and is checked through its file.
    ASSERT_EQ(base.index.size(), 4u);  // netmail and copy written all the same
    EXPECT_FALSE(fixture::read_text_file(dir / "OUT.TXT").empty());
}

TEST(BoardPass, CountsOfAllBoardEntriesAddUp)
{
    // The two boards' messages are interleaved: numbers 1 and 4 lie on board 5, numbers 2 and 3 on
    // board 7, and number 5 has no name entry. Each board must report 2 and the closing line their
    // sum, 4, which a counter reset between boards would get wrong.
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("John Doe", 5));
    board.message(message_to("Jane Roe", 7));
    board.message(message_to("John Doe", 7));
    board.message(message_to("Jane Roe", 5));
    board.message(message_to("Someone Else", 5));
    prepare(dir, board,
            "NAME John Doe, FILE JOHN.TXT\nNAME Jane Roe, FILE JANE.TXT\n"
            "FROMBOARD #5, FILE\nFROMBOARD #7, FILE\n");
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("GENERAL",
                                     msg_line(1, "JOHN DOE", "SYSOP") + ascii_line("JOHN.TXT") +
                                         msg_line(4, "JANE ROE", "SYSOP") + ascii_line("JANE.TXT"),
                                     2) +
                             board_lines("SYSOP",
                                         msg_line(2, "JANE ROE", "SYSOP") + ascii_line("JANE.TXT") +
                                             msg_line(3, "JOHN DOE", "SYSOP") + ascii_line("JOHN.TXT"),
                                         2),
                         4));
}

// An addressee as stored in the message, and whether it must hit the name entry "John Doe" of the
// script.
struct KeyCase {
    std::string to_name;
    bool matches;
};

TEST(AddresseeKey, LeadingBlanksAndBlankRunsAreDroppedButTrailingBlanksAndTabsCount)
{
    // "  john   doe" loses its leading blanks and its inner run shrinks to one blank, which gives
    // the key JOHN DOE. Blanks are not removed altogether, so "Jo hn Doe" stays different, and a
    // run at the end still leaves one blank, so "John Doe   " misses too.
    const KeyCase cases[] = {
        {"John Doe", true},     {"JOHN DOE", true},      {"john doe", true},        {"  john   doe", true},
        {" John Doe", true},    {"John Doe ", false},    {"John Doe   ", false},    {"John\tDoe", false},
        {"John Does", false},   {"John", false},         {"Jo hn Doe", false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE("'" + c.to_name + "'");
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        board.message(message_to(c.to_name));
        prepare(dir, board, FILE_SCRIPT);
        // The export file exists, empty, before the snapshot is taken. Its mere creation therefore
        // cannot count as a change, while any text written into it does.
        create_empty(dir, {"OUT.TXT"});
        Snapshot before = snapshot(dir);
        fixture::RunResult result = checked_run(dir);
        if (c.matches) {
            EXPECT_EQ(result.exit_status, 1);
            // The console shows the addressee as stored, upper-cased only.
            EXPECT_EQ(mask_stamps(result.output),
                      logged_run(board_lines("GENERAL",
                                             msg_line(1, upper(c.to_name), "SYSOP") + ascii_line("OUT.TXT"), 1),
                                 1));
        } else {
            // A miss still prints the board's lines, with a count of 0 and no message line, and
            // must leave every file in the snapshot as it was.
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_EQ(mask_stamps(result.output), logged_run(board_lines("GENERAL", "", 0), 0));
            EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
        }
    }
}

TEST(AddresseeKey, EmptyKeyMatchesOnlyAnEmptyName)
{
    struct Case {
        const char* what;
        std::string to_name;
        // Header bytes to overwrite, keyed by their offset in the header record. Offset 42 holds
        // the length byte of the addressee and 43 its first character, so a case can make length
        // and characters contradict each other.
        std::map<std::size_t, unsigned char> raw;
    };
    // All four must yield an empty key, by different routes. A length of 0 hides the J and O
    // behind it, and blanks alone are dropped as leading blanks. The length 0xC8, which is 200
    // unsigned and -56 as a signed byte, counts as no characters at all, unlike the length 50 in
    // the next test, which is cut to 35.
    const Case cases[] = {
        {"length byte 0", "", {}},
        {"length byte 0 with characters behind it", "", {{43, 'J'}, {44, 'O'}}},
        {"only blanks", "    ", {}},
        {"length byte 0xC8", "John Doe", {{42, 0xC8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without an entry for the empty name the message must be left alone, which shows that an
        // empty key does not act as a wildcard for John Doe. With the entry, the same message must
        // go to NOBODY.TXT.
        for (bool empty_name_listed : {false, true}) {
            fixture::TempDir dir;
            fixture::Board board = standard_board();
            fixture::Message m = message_to(c.to_name);
            m.header_bytes = c.raw;
            board.message(m);
            // "NAME ," with nothing before the comma yields an entry whose name is empty. It comes
            // second, so a lookup that wrongly accepted the first entry would fill JOHN.TXT
            // instead.
            prepare(dir, board,
                    std::string("NAME John Doe, FILE JOHN.TXT\n") +
                        (empty_name_listed ? "NAME , FILE NOBODY.TXT\n" : "") + "FROMBOARD #5, FILE\n");
            fixture::RunResult result = checked_run(dir);
            if (empty_name_listed) {
                EXPECT_EQ(result.exit_status, 1);
                // The console shows the stored name, not the key: four blanks stay four blanks
                // although their key is empty. The other cases show nothing, even the one whose
                // field holds "John Doe" behind the length 0xC8.
                std::string shown = c.to_name == "    " ? "    " : "";
                EXPECT_EQ(mask_stamps(result.output),
                          logged_run(board_lines("GENERAL",
                                                 msg_line(1, shown, "SYSOP") + ascii_line("NOBODY.TXT"), 1),
                                     1));
                EXPECT_TRUE(fixture::read_text_file(dir / "JOHN.TXT").empty());
            } else {
                EXPECT_EQ(result.exit_status, 0);
                EXPECT_EQ(mask_stamps(result.output), logged_run(board_lines("GENERAL", "", 0), 0));
            }
        }
    }
}

TEST(AddresseeKey, DamagedLengthByteIsCutToTheFieldsCapacity)
{
    // A length byte of 50 in a field of 35: only the field's own characters
    // count, nothing of the sender field behind it.
    const std::string name35 = "ABCDEFGHIJ KLMNOPQRST UVWXYZ ABCDEF";
    // The name has to fill the field exactly. With a shorter one, the cut at 35 would take in
    // filler bytes and the expected match would mean nothing.
    ASSERT_EQ(name35.size(), 35u);
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    fixture::Message m = message_to(name35);
    // The addressee's characters occupy offsets 43 to 77. Taken at its word, a length of 50 would
    // run 15 bytes further, and the longer key would no longer equal the 35 characters in the
    // script.
    m.header_bytes[42] = 50;
    board.message(m);
    prepare(dir, board, "NAME " + name35 + ", FILE OUT.TXT\nFROMBOARD #5, FILE\n");
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("GENERAL", msg_line(1, name35, "SYSOP") + ascii_line("OUT.TXT"), 1), 1));
}

TEST(NameLookup, FirstEntryWithTheNameIsTheOnlyOneConsulted)
{
    // Both lines give the same key, JOHN DOE, and differ in their groups and export files, so the
    // file that receives text tells which entry was used.
    const std::string names = "NAME John Doe @2, FILE FIRST.TXT\nNAME John Doe, FILE SECOND.TXT\n";
    {
        SCOPED_TRACE("groups of the first entry fit");
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        board.message(message_to("John Doe"));
        // A board entry without groups accepts a name entry whatever groups it lists, so @2 is no
        // obstacle here.
        prepare(dir, board, names + "FROMBOARD #5, FILE\n");
        fixture::RunResult result = checked_run(dir);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(mask_stamps(result.output),
                  logged_run(board_lines("GENERAL", msg_line(1, "JOHN DOE", "SYSOP") + ascii_line("FIRST.TXT"), 1),
                             1));
        EXPECT_TRUE(fixture::read_text_file(dir / "SECOND.TXT").empty());
    }
    {
        SCOPED_TRACE("groups of the first entry do not fit, the second's would");
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        board.message(message_to("John Doe"));
        prepare(dir, board, names + "FROMBOARD #5 @1, FILE\n");
        create_empty(dir, {"FIRST.TXT", "SECOND.TXT"});
        Snapshot before = snapshot(dir);
        fixture::RunResult result = checked_run(dir);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(mask_stamps(result.output), logged_run(board_lines("GENERAL", "", 0), 0));
        EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
    }
}

// The group lists are spliced into the script directly behind the name and the board number, which
// is why each group starts with a blank. An empty string means an entry without groups.
struct GroupCase {
    std::string board_groups, name_groups;
    bool matches;
};

TEST(Groups, BoardEntryWithGroupsNeedsOneSharedGroup)
{
    // A board entry without groups takes every name, but one with groups refuses a name that has
    // none. Order does not matter: @1 @5 and @7 @1 share group 1. In the last case the shared
    // group is the tenth in the name's list, so the comparison has to run to the end of it.
    const GroupCase cases[] = {
        {"", "", true},           {"", " @9", true},          {" @1 @5", " @5 @7", true},
        {" @1 @5", " @7 @1", true}, {" @1 @5", "", false},      {" @1 @5", " @2", false},
        {" @200", " @3 @4 @5 @6 @7 @8 @9 @10 @11 @200", true},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE("board" + c.board_groups + " name" + c.name_groups);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        board.message(message_to("John Doe"));
        prepare(dir, board, "NAME John Doe" + c.name_groups + ", FILE OUT.TXT\nFROMBOARD #5" + c.board_groups +
                                ", FILE\n");
        fixture::RunResult result = checked_run(dir);
        EXPECT_EQ(result.exit_status, c.matches ? 1 : 0) << result.output;
        // The script names no disposal, and a forwarded message then ends up with -1 as the number
        // in its index record. A message that was not selected keeps its number 1.
        EXPECT_EQ(fixture::read_base(dir.path()).index.at(0).msg_number, c.matches ? -1 : 1);
    }
}

TEST(Selection, ForwardedMarkKeepsAMessageFromBeingSelected)
{
    // Bit 0x80 is the forwarded mark and is set in all three values. The other two add further
    // bits, so a test for equality with 0x80 instead of a test of the bit would let them through.
    for (unsigned char attr : {0x80, 0x81, 0xFF}) {
        // The cast makes the trace print a number; an unsigned char would be streamed as a
        // character.
        SCOPED_TRACE(static_cast<int>(attr));
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        fixture::Message m = message_to("John Doe");
        m.msg_attr = attr;
        board.message(m);
        prepare(dir, board, FILE_SCRIPT);
        create_empty(dir, {"OUT.TXT"});
        Snapshot before = snapshot(dir);
        fixture::RunResult result = checked_run(dir);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(mask_stamps(result.output), logged_run(board_lines("GENERAL", "", 0), 0));
        EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
    }
}

TEST(Selection, IndexRecordsNumberedZeroOrBelowArePassedOverWithoutReadingTheirHeaders)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("John Doe"));
    fixture::Message zero = message_to("John Doe");
    // The three messages from here on would match by board and addressee, so only their index
    // numbers 0, -1 and -32768 keep them out. The last is the lowest value of a signed 16-bit
    // number.
    zero.index_number = 0;
    board.message(zero);
    fixture::Message deleted = message_to("John Doe");
    deleted.index_number = -1;
    board.message(deleted);
    fixture::Message lowest = message_to("John Doe");
    lowest.index_number = -32768;
    board.message(lowest);
    prepare(dir, board, FILE_SCRIPT);
    // The headers behind the first are cut off: reading any of them would
    // fail.
    std::filesystem::resize_file(dir / "MSGHDR.BBS", 187 + 20);
    // A header record takes 187 bytes, so the first is whole and 20 bytes of the second remain.
    // The plain run is used because the base has been damaged on purpose.
    fixture::RunResult result = run(dir);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("GENERAL", msg_line(1, "JOHN DOE", "SYSOP") + ascii_line("OUT.TXT"), 1), 1));
}

TEST(Selection, MessagesOfOtherBoardsAreNotReadEither)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("John Doe", 5));
    // Addressed to John Doe as well, so nothing but the board number in the index record can keep
    // this message from being read.
    board.message(message_to("John Doe", 7));
    prepare(dir, board, FILE_SCRIPT);
    // The second header is cut off, which leaves the base damaged: a run
    // that read it would end with "Error when reading file <MSGHDR.BBS>!".
    std::filesystem::resize_file(dir / "MSGHDR.BBS", 187 + 20);
    const Bytes cut_header = fixture::read_file(dir / "MSGHDR.BBS");
    fixture::RunResult result = run(dir);
    EXPECT_EQ(result.exit_status, 1) << result.output;
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("GENERAL", msg_line(1, "JOHN DOE", "SYSOP") + ascii_line("OUT.TXT"), 1), 1));
    const std::string exported = fixture::read_text_file(dir / "OUT.TXT");
    // The block starts with two characters before "Date: ", so the first hit is at position 2. The
    // search from position 3 would find the start of a second exported message.
    EXPECT_EQ(exported.find("Date: "), 2u) << exported;
    EXPECT_EQ(exported.find("Date: ", 3), std::string::npos) << "one block only";
    // The message on board 7 is untouched: its part header is still all there is of it.
    const Bytes after = fixture::read_file(dir / "MSGHDR.BBS");
    // The file must not have become shorter, because the comparison below reads as many bytes as
    // the cut file had and would otherwise run past the end.
    ASSERT_GE(after.size(), cut_header.size());
    // Only the 20 bytes from offset 187 on are compared. The first header belongs to the forwarded
    // message and may have changed.
    EXPECT_TRUE(std::equal(cut_header.begin() + 187, cut_header.end(), after.begin() + 187));
}

TEST(Selection, HeaderThatCannotBeReadWholeEndsTheRun)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("Someone Else"));
    board.message(message_to("John Doe"));
    prepare(dir, board, FILE_SCRIPT);
    // This leaves the second header one byte short of its 187. The first is whole and belongs to
    // someone else, so the scan passes it and fails only at the second: a partial record is an
    // error, not the end of the file.
    std::filesystem::resize_file(dir / "MSGHDR.BBS", 187 + 186);
    create_empty(dir, {"OUT.TXT"});
    Snapshot before = snapshot(dir);
    fixture::RunResult result = run(dir);
    EXPECT_EQ(result.exit_status, 3);
    // The failure follows the board's opening line directly, with no message line, since the
    // addressee of an incomplete header is never judged.
    EXPECT_EQ(mask_stamps(result.output),
              logged_failure("Processing board GENERAL", "Error when reading file <MSGHDR.BBS>!", 3));
    EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
}

TEST(Selection, IndexRecordAloneDecidesLivenessAndBoard)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    fixture::Message deleted_in_header = message_to("John Doe");
    // Attribute bit 0x01 marks the message as deleted in the header only. Its index record still
    // carries a positive number, so it is forwarded.
    deleted_in_header.msg_attr = 0x01;
    board.message(deleted_in_header);
    fixture::Message header_elsewhere = message_to("John Doe", 9);  // header says board 9
    header_elsewhere.index_board = 5;
    board.message(header_elsewhere);
    fixture::Message index_elsewhere = message_to("John Doe", 5);  // header says board 5
    index_elsewhere.index_board = 9;
    board.message(index_elsewhere);
    prepare(dir, board, FILE_SCRIPT);
    // Index and headers disagree on the boards on purpose, which the dump's
    // check reports before the run as after it: the base is not checked.
    fixture::RunResult result = run(dir);
    EXPECT_EQ(result.exit_status, 1);
    // Messages 1 and 2 are forwarded because their index records name board 5. Message 3 is left
    // out, although its header says board 5, because its index record says 9.
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("GENERAL",
                                     msg_line(1, "JOHN DOE", "SYSOP") + ascii_line("OUT.TXT") +
                                         msg_line(2, "JOHN DOE", "SYSOP") + ascii_line("OUT.TXT"),
                                     2),
                         2));
}

TEST(Selection, ConsoleShowsTheIndexRecordsNumber)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    fixture::Message m = message_to("John Doe");
    // Header number 3 against index number 7: the message line must show 7. The sender's two
    // blanks must also survive, since the console only upper-cases the name.
    m.number = 3;
    m.index_number = 7;
    m.from = "hans  Meier";
    board.message(m);
    prepare(dir, board, FILE_SCRIPT);
    // Header and index disagree on the number on purpose, so the base is not
    // consistent before the run and is not checked after it.
    fixture::RunResult result = run(dir);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("GENERAL", msg_line(7, "JOHN DOE", "HANS  MEIER") + ascii_line("OUT.TXT"), 1),
                         1));
}

TEST(Selection, MessagesWrittenInThisRunAreNotScanned)
{
    // The netmail lands on the netmail board, which a later entry scans; the
    // copy lands on the board being scanned.
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("John Doe"));
    // The first entry writes message 2 to board 1 and message 3 to board 5, both for John Doe. The
    // next two entries visit just these boards and must find nothing, because the scan goes by the
    // index as it was loaded before the writing. Otherwise a copy to the scanned board could be
    // forwarded over and over.
    prepare(dir, board,
            "NAME John Doe, NODE 2:310/7 BOARD #5 FILE OUT.TXT\nFROMBOARD #5, NODE BOARD\n"
            "FROMBOARD #1, NODE BOARD FILE\nFROMBOARD #5, NODE BOARD FILE\n");
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("GENERAL",
                                     msg_line(1, "JOHN DOE", "SYSOP") + netmail_line(2) + copy_line("GENERAL"), 1) +
                             board_lines("NETMAIL", "", 0) + board_lines("GENERAL", "", 0),
                         1));
    fixture::Base base = fixture::read_base(dir.path());
    ASSERT_EQ(base.index.size(), 3u);
    EXPECT_EQ(base.index[1].board, 1);
    EXPECT_EQ(base.index[2].board, 5);
    // Only the later entries allow FILE, so any text here would mean that one of them had picked
    // up a message written in this run.
    EXPECT_TRUE(fixture::read_text_file(dir / "OUT.TXT").empty());
}

TEST(Selection, SameBoardTwiceIsScannedTwiceAndSeesTheFirstVisitsDisposal)
{
    // Whichever disposal applies, the second visit must not forward the message again. It scans
    // the board anew and prints its lines with a count of 0, so the first visit's outcome has to
    // be visible to it within the same run.
    for (const char* disposal : {"KEEP", "DELETE"}) {
        SCOPED_TRACE(disposal);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        board.message(message_to("John Doe"));
        prepare(dir, board,
                std::string("NAME John Doe, FILE OUT.TXT, ") + disposal +
                    "\nFROMBOARD #5, FILE\nFROMBOARD #5, FILE\n");
        fixture::RunResult result = checked_run(dir);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(mask_stamps(result.output),
                  logged_run(board_lines("GENERAL", msg_line(1, "JOHN DOE", "SYSOP") + ascii_line("OUT.TXT"), 1) +
                                 board_lines("GENERAL", "", 0),
                             1));
    }
}

TEST(Selection, EveryVisitOfABoardJudgesGroupsAndWaysByItsOwnEntry)
{
    // The first entry for the board lists a group John lacks, the second
    // allows no way of his, the third forwards.
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("John Doe"));
    // The first entry shares no group with @2, so no message line appears. The second has no
    // groups and selects the message, but BOARD finds no matching item in the name entry: it is
    // shown, not counted and not marked. That leaves it free for the third entry, which shares @2
    // and allows FILE.
    prepare(dir, board,
            "NAME John Doe @2, FILE OUT.TXT\n"
            "FROMBOARD #5 @1, FILE\nFROMBOARD #5, BOARD\nFROMBOARD #5 @3 @2, FILE\n");
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("GENERAL", "", 0) +
                             board_lines("GENERAL", msg_line(1, "JOHN DOE", "SYSOP"), 0) +
                             board_lines("GENERAL", msg_line(1, "JOHN DOE", "SYSOP") + ascii_line("OUT.TXT"), 1),
                         1));
}

TEST(Selection, AHeaderFileShorterThanTheIndexIsRefusedBeforeTheFirstAppend)
{
    // MSGHDR.BBS lacks the header of the last index record: a netmail's
    // header would land in its place, where the scan would later find it and
    // forward it again. The run refuses the base before it writes anything.
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("John Doe"));
    board.message(message_to("Someone Else"));
    board.message(message_to("Nobody At All"));
    prepare(dir, board, "NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n");
    // Two whole headers remain for three index records. John's own header is the first, so reading
    // and selecting it succeeds and the mismatch only matters once a header is to be appended.
    std::filesystem::resize_file(dir / "MSGHDR.BBS", 2 * 187);
    std::map<std::string, Bytes> before;
    // All five files are compared, not just the header file, because a message is spread over
    // several of them and a partial append would leave them disagreeing.
    for (const char* name : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"})
        before[name] = file_bytes(dir, name);
    fixture::RunResult result = run(dir);
    EXPECT_EQ(result.exit_status, 3);
    // The message line and the netmail line, with the next number 4 after three index records, are
    // already on the console when the run is refused. The console text therefore does not prove
    // that anything was written.
    EXPECT_EQ(mask_stamps(result.output),
              logged_failure("Processing board GENERAL" + msg_line(1, "JOHN DOE", "SYSOP") + netmail_line(4),
                             "File <MSGHDR.BBS> is out of step with <MSGIDX.BBS>!", 3));
    for (const auto& [name, bytes] : before)
        EXPECT_EQ(file_bytes(dir, name), bytes) << name;
}

TEST(Selection, SelectedMessageWithoutAnyActionIsShownButNeitherForwardedNorCounted)
{
    struct Case {
        const char* name_items;
        const char* board_modes;
    };
    // Each pair gives the name entry one item and the board entry a different mode, so the two
    // have no way in common.
    const Case cases[] = {
        {"NODE 2:310/7", "FILE"},
        {"FILE OUT.TXT", "BOARD"},
        {"BOARD #6", "FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name_items) + " / " + c.board_modes);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        board.message(message_to("John Doe"));
        prepare(dir, board,
                std::string("NAME John Doe, ") + c.name_items + "\nFROMBOARD #5, " + c.board_modes + "\n");
        create_empty(dir, {"OUT.TXT"});
        Snapshot before = snapshot(dir);
        fixture::RunResult result = checked_run(dir);
        // Being selected and shown is not enough for status 1; only a forwarded message counts.
        // The snapshot check below also proves that the message was neither marked nor deleted.
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(mask_stamps(result.output),
                  logged_run(board_lines("GENERAL", msg_line(1, "JOHN DOE", "SYSOP"), 0), 0));
        EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
    }
}

TEST(Selection, EachWayNeedsBothEntries)
{
    // Board entry NODE and FILE, name entry with all three items: netmail and
    // ASCII export, no copy.
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("John Doe"));
    // The ways used are those that both entries allow: NODE, BOARD and FILE against NODE and FILE
    // leaves NODE and FILE. The item BOARD #6 is valid but stays unused.
    prepare(dir, board, "NAME John Doe, NODE 2:310/7 BOARD #6 FILE OUT.TXT\nFROMBOARD #5, NODE FILE\n");
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("GENERAL",
                                     msg_line(1, "JOHN DOE", "SYSOP") + netmail_line(2) + ascii_line("OUT.TXT"), 1),
                         1));
    fixture::Base base = fixture::read_base(dir.path());
    // The original and the netmail make two records. A copy would have been a third and would have
    // raised the count of active messages on board 6, which is checked below as well.
    ASSERT_EQ(base.index.size(), 2u);
    EXPECT_EQ(base.index[1].board, 1);
    EXPECT_EQ(base.board_active[6], 0);
}

}  // namespace
