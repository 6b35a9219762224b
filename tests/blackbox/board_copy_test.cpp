// Copies of forwarded messages written into another board.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace {

using namespace engine;
using fixture::banner;
using fixture::mask_stamps;

// The start of a copy's text when the script names the scanned board as #5; the original text
// follows it unchanged.
const std::string MOVED_FROM_GENERAL = "* Moved:     FROM ... AREA GENERAL\r\n\r\n";

TEST(BoardCopy, HeaderKeepsEveryByteButNumberBoardLinksAndTextPlace)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    fixture::Message m = message_to("John Doe");
    m.msg_attr = 0x4E;  // a private netmail that lies on an ordinary board
    m.net_attr = 0x03;
    m.times_read = 9;
    m.cost = 120;
    m.orig_zone = 1;
    m.orig_net = 104;
    m.orig_node = 56;
    m.dest_zone = 2;
    m.dest_net = 310;
    m.dest_node = 4;
    // Pairs of offset and value laid over the record. Offsets 2 and 4 are the links, which the
    // copy must clear. The others lie behind the used part of a string: 42 + 1 + 8 is the first
    // byte after the length byte and "John Doe". Such leftovers must be copied too.
    m.header_bytes = {{2, 21}, {4, 22}, {42 + 1 + 8, 'x'}, {78 + 1 + 5 + 4, 'f'}, {114 + 1 + 5 + 20, 's'}};
    board.message(m);
    prepare(dir, board, "NAME John Doe, BOARD #6\nFROMBOARD #5, BOARD\n");
    // The record and the size of the text file are taken before the run, as the run changes both
    // files. The number of 256-byte blocks present then is the number of the first block the copy
    // gets.
    Bytes original = header_record(dir, 0);
    std::size_t first_block = file_bytes(dir, "MSGTXT.BBS").size() / 256;

    fixture::RunResult result = checked_run(dir);
    ASSERT_EQ(result.exit_status, 1);
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("GENERAL", msg_line(1, "JOHN DOE", "SYSOP") + copy_line("PRIVMAIL"), 1), 1));
    std::string text = MOVED_FROM_GENERAL + m.text;
    // Starts from the original and changes only what a copy may change, so any other differing
    // byte fails the test. The block count rounds up at 255 characters a block: 38 for the moved
    // line plus 12 for "Hello John." and its CR make 50, and (50 + 254) / 255 is 1.
    Bytes expected = original;
    put16(expected, 0, 2);
    put16(expected, 2, 0);
    put16(expected, 4, 0);
    put16(expected, 8, static_cast<int>(first_block));
    put16(expected, 10, static_cast<int>((text.size() + 254) / 255));
    expected[26] = 6;
    EXPECT_EQ(header_record(dir, 1), expected);
    // The second 36-byte addressee record must equal the header's field at 42 whole, including the
    // length byte and the leftover 'x'.
    EXPECT_EQ(slice(file_bytes(dir, "MSGTOIDX.BBS"), 36, 36), slice(original, 42, 36));
    fixture::Base base = fixture::read_base(dir.path());
    EXPECT_EQ(base.texts.at(1), text);
    ASSERT_EQ(base.index.size(), 2u);
    EXPECT_EQ(base.index[1].msg_number, 2);
    EXPECT_EQ(base.index[1].board, 6);
    EXPECT_EQ(base.high_msg, 2);
    // The original no longer counts as active, so the total stays at one.
    EXPECT_EQ(base.active_total, 1);
    EXPECT_EQ(base.board_active[5], 0);
    EXPECT_EQ(base.board_active[6], 1);
}

// A copy of a header with damaged length bytes carries their characters but
// sound length bytes, which its addressee record repeats.
TEST(BoardCopy, LengthBytesOfTheCopyAreSound)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    fixture::Message m = message_to("John Doe");
    m.header_bytes = {{27, 200}, {78, 50}, {114, 127}};  // time, from_name, subject
    board.message(m);
    prepare(dir, board, "NAME John Doe, BOARD #6\nFROMBOARD #5, BOARD\n");
    Bytes expected = header_record(dir, 0);
    fixture::RunResult result = checked_run(dir);
    ASSERT_EQ(result.exit_status, 1) << result.output;
    // A length beyond its field is not treated alike everywhere: the time's 200 becomes 0, while
    // the sender's 50 and the subject's 127 are cut to the field sizes 35 and 72.
    expected[27] = 0;
    expected[78] = 35;
    expected[114] = 72;
    Bytes copy = header_record(dir, 1);
    // Starts at 27 because the number, links, text place and board before it differ in a copy by
    // design.
    EXPECT_EQ(slice(copy, 27, 187 - 27), slice(expected, 27, 187 - 27));
    EXPECT_EQ(slice(file_bytes(dir, "MSGTOIDX.BBS"), 36, 36), slice(copy, 42, 36));
}

TEST(BoardCopy, TextIsTheMovedLineAndTheOriginalWhateverForwardText)
{
    for (const char* forward_text : {"YES", "NO"}) {
        SCOPED_TRACE(forward_text);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        fixture::Message m = message_to("John Doe");
        // The kludge line and the bare CRs must reach the copy unchanged, unlike in an ASCII
        // export.
        m.text = "\x01MSGID: 2:310/4 1\rHi.\r";
        board.message(m);
        prepare(dir, board,
                std::string("DISPLAYLOG NO\nFORWARDTEXT ") + forward_text +
                    "\nNAME John Doe, BOARD #6\nFROMBOARD #5, BOARD\n");
        fixture::RunResult result = checked_run(dir);
        ASSERT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.output, banner());
        EXPECT_EQ(fixture::read_base(dir.path()).texts.at(1), MOVED_FROM_GENERAL + m.text);
    }
}

TEST(BoardCopy, NetmailTakesTheNextNumberFirstAndTheCopyTheOneAfter)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("John Doe"));
    board.message(message_to("John Doe"));
    prepare(dir, board, "NAME John Doe, NODE 2:310/7 BOARD privmail\nFROMBOARD #5, NODE BOARD\n");
    fixture::RunResult result = checked_run(dir);
    ASSERT_EQ(result.exit_status, 1);
    // A board named in the NAME statement keeps the case of CONFIG.BBS.
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("GENERAL",
                                     msg_line(1, "JOHN DOE", "SYSOP") + netmail_line(3) + copy_line("Privmail") +
                                         msg_line(2, "JOHN DOE", "SYSOP") + netmail_line(5) + copy_line("Privmail"),
                                     2),
                         2));
    fixture::Base base = fixture::read_base(dir.path());
    ASSERT_EQ(base.index.size(), 6u);
    // Pairs of message number and board: each message gives a netmail on board 1, then its copy on
    // board 6. The loop adds 2 to skip the two originals.
    const std::pair<int, int> expected[] = {{3, 1}, {4, 6}, {5, 1}, {6, 6}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(base.index[2 + i].msg_number, expected[i].first);
        EXPECT_EQ(base.index[2 + i].board, expected[i].second);
        EXPECT_EQ(base.headers[2 + i].msg_number, expected[i].first);
        EXPECT_EQ(base.headers[2 + i].board, expected[i].second);
    }
    EXPECT_EQ(base.high_msg, 6);
    EXPECT_EQ(base.board_active[1], 2);
    EXPECT_EQ(base.board_active[6], 2);
    EXPECT_EQ(base.active_total, 4);
}

TEST(BoardCopy, CopyIntoTheScannedBoardIsSelectedAgainOnlyByALaterRun)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("John Doe"));
    prepare(dir, board, "NAME John Doe, BOARD #5, KEEP\nFROMBOARD #5, BOARD\n");

    // The copy lands on the board being scanned, yet this run must report message 1 alone.
    fixture::RunResult first = checked_run(dir);
    ASSERT_EQ(first.exit_status, 1);
    EXPECT_EQ(mask_stamps(first.output),
              logged_run(board_lines("GENERAL", msg_line(1, "JOHN DOE", "SYSOP") + copy_line("GENERAL"), 1), 1));

    fixture::RunResult second = checked_run(dir);
    ASSERT_EQ(second.exit_status, 1);
    EXPECT_EQ(mask_stamps(second.output),
              logged_run(board_lines("GENERAL", msg_line(2, "JOHN DOE", "SYSOP") + copy_line("GENERAL"), 1), 1));
    fixture::Base base = fixture::read_base(dir.path());
    ASSERT_EQ(base.headers.size(), 3u);
    // Both forwarded messages carry 0x80 and the newest copy does not. The copy from the first run
    // had to start without it, or the second run would not have selected message 2.
    EXPECT_EQ(base.headers[0].msg_attr, 0x80);
    EXPECT_EQ(base.headers[1].msg_attr, 0x80);
    EXPECT_EQ(base.headers[2].msg_attr, 0x00);
    // The second run copied a copy, so the moved line stands twice. KEEP leaves the originals
    // active, hence three on board 5.
    EXPECT_EQ(base.texts[2], MOVED_FROM_GENERAL + MOVED_FROM_GENERAL + "Hello John.\r");
    EXPECT_EQ(base.board_active[5], 3);
}

}  // namespace
