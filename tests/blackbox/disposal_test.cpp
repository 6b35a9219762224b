// What becomes of a forwarded original: kept and marked, or deleted.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace {

using namespace engine;
using fixture::banner;
using fixture::mask_stamps;

// A combination of the two places where a script can decide about the original, and the outcome.
struct ChoiceCase {
    const char* disposal;      // disposal words of the NAME statement
    const char* keep_original; // KEEPORIGINAL statement, or empty
    bool kept;
};

TEST(Disposal, NameEntrysChoiceWinsOverKeepOriginal)
{
    // A KEEP or DELETE on the NAME statement decides alone. Without one, KEEPORIGINAL decides, and
    // without either the original is deleted. So ", DELETE" under KEEPORIGINAL YES still ends with
    // index number -1 and attribute 0x01.
    const ChoiceCase cases[] = {
        {", KEEP", "KEEPORIGINAL NO\n", true},   {", KEEP", "", true},
        {", DELETE", "KEEPORIGINAL YES\n", false}, {", DELETE", "", false},
        {"", "", false},                         {"", "KEEPORIGINAL NO\n", false},
        {"", "KEEPORIGINAL YES\n", true},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(std::string(c.disposal) + " / " + c.keep_original);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        board.message(message_to("John Doe"));
        prepare(dir, board,
                std::string("DISPLAYLOG NO\n") + c.keep_original + "NAME John Doe, FILE OUT.TXT" + c.disposal +
                    "\nFROMBOARD #5, FILE\n");
        fixture::RunResult result = checked_run(dir);
        // Status 1 is that of a run that forwarded something; a run with nothing to forward ends
        // with 0, as the second run in the KEEP test below shows. Without a forwarded message the
        // checks on its disposal would mean nothing.
        ASSERT_EQ(result.exit_status, 1) << result.output;
        fixture::Base base = fixture::read_base(dir.path());
        // A deletion shows in four places: number -1 in the index, bit 0x01 in the header,
        // "Deleted" as the addressee record and a lower total. Keeping changes just the header,
        // where 0x80 marks the message as forwarded.
        EXPECT_EQ(base.index.at(0).msg_number, c.kept ? 1 : -1);
        EXPECT_EQ(base.headers.at(0).msg_attr, c.kept ? 0x80 : 0x01);
        EXPECT_EQ(base.to_index.at(0), c.kept ? "John Doe" : "Deleted");
        EXPECT_EQ(base.active_total, c.kept ? 1 : 0);
    }
}

// A private message with bytes behind the counted characters of its fields.
fixture::Message private_message()
{
    fixture::Message m = message_to("John Doe");
    m.msg_attr = 0x48;
    m.net_attr = 0x02;
    m.times_read = 3;
    // Each offset is the start of a field, 1 for its length byte, then the characters to skip. The
    // addressee field starts at 42 and "John Doe" has 8 characters, so 42 + 1 + 8 = 51 is the
    // first byte behind the name, and 42 + 35 = 77 is the last of the field. Code that read the
    // strings and wrote them back padded would lose these bytes, and the comparisons of whole
    // files would show it.
    m.header_bytes = {{42 + 1 + 8, 'x'}, {42 + 35, 'y'}, {78 + 1 + 5, 'f'}, {114 + 1 + 5 + 3, 's'}};
    return m;
}

// The message to delete stands between two others, so a write at a wrong record position would hit
// a neighbour. Each expected file is built from the bytes before the run with just the intended
// change made, then compared as a whole.
TEST(Disposal, DeletingRewritesHeaderAddresseeIndexAndCounters)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("Someone Else"));
    board.message(private_message());
    board.message(message_to("Someone Else", 7));
    prepare(dir, board, "DISPLAYLOG NO\nNAME John Doe, FILE OUT.TXT, DELETE\nFROMBOARD #5, FILE\n");
    // Taken after prepare and before the run, as the expected contents start from these bytes.
    Snapshot before = snapshot(dir);

    fixture::RunResult result = checked_run(dir);
    ASSERT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, banner());
    Snapshot after = snapshot(dir);

    Bytes header = before["MSGHDR.BBS"];
    // A header record has 187 bytes with the attribute at offset 24, so position 1 has it at byte
    // 211. The old value 0x48 is replaced, not combined: the result is 0x01 and not 0x49.
    header.at(187 * 1 + 24) = 0x01;  // exactly the deleted bit; every other byte as read
    EXPECT_EQ(after["MSGHDR.BBS"], header);

    Bytes to_index = before["MSGTOIDX.BBS"];
    Bytes deleted = pstr_field("Deleted", 35);
    // Addressee records have 36 bytes, so the one for position 1 starts at byte 36.
    std::copy(deleted.begin(), deleted.end(), to_index.begin() + 36);
    EXPECT_EQ(after["MSGTOIDX.BBS"], to_index);

    Bytes index = before["MSGIDX.BBS"];
    // Index records have 3 bytes, a 16-bit number and then the board, so position 1 starts at byte
    // 3.
    put16(index, 3, -1);  // the board byte stays 5
    EXPECT_EQ(after["MSGIDX.BBS"], index);

    Bytes info = before["MSGINFO.BBS"];
    // The total of active messages is at offset 4 and the counter of board N at 4 + 2 * N, which
    // is 14 for board 5. Both must drop by one together, or they would disagree with the index.
    put16(info, 4, s16(info, 4) - 1);
    put16(info, 4 + 2 * 5, s16(info, 4 + 2 * 5) - 1);
    EXPECT_EQ(after["MSGINFO.BBS"], info);  // high_msg unchanged
    // The text blocks of a deleted message stay where they are.
    EXPECT_EQ(after["MSGTXT.BBS"], before["MSGTXT.BBS"]);
}

// Apart from the output file, one byte of the base may change when the original is kept.
TEST(Disposal, KeepingAddsTheForwardedBitAndNothingElse)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("Someone Else"));
    fixture::Message m = private_message();
    // Replaces the 0x48 of the helper, so the expected result is 0x08 with 0x80 added, 0x88.
    m.msg_attr = 0x08;
    board.message(m);
    prepare(dir, board, "DISPLAYLOG NO\nNAME John Doe, FILE OUT.TXT, KEEP\nFROMBOARD #5, FILE\n");
    // Created before the first snapshot, so OUT.TXT is in both snapshots and shows up as a changed
    // file.
    create_empty(dir, {"OUT.TXT"});
    Snapshot before = snapshot(dir);

    fixture::RunResult result = checked_run(dir);
    ASSERT_EQ(result.exit_status, 1);
    Snapshot after = snapshot(dir);
    Bytes header = before["MSGHDR.BBS"];
    header.at(187 * 1 + 24) = 0x88;
    EXPECT_EQ(after["MSGHDR.BBS"], header);
    // Index, counters, addressee records and texts are absent from the list, so a kept original
    // leaves them as they were.
    EXPECT_EQ(changed_files(before, after), (std::vector<std::string>{"MSGHDR.BBS", "OUT.TXT"}));

    // The mark keeps the next run from forwarding it again.
    Snapshot marked = after;
    fixture::RunResult second = checked_run(dir);
    // Status 0 and no changed file, OUT.TXT included, show that the marked message was passed
    // over.
    EXPECT_EQ(second.exit_status, 0);
    EXPECT_EQ(changed_files(marked, snapshot(dir)), std::vector<std::string>{});
}

// Numbers 50, 2 and 1 at positions 0, 1 and 2 share no order with the positions. Code that took
// number minus one as the record would go to record 49 for the first message and to record 0 for
// the third.
TEST(Disposal, PositionInTheIndexNotTheMessageNumberPicksTheRecords)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    fixture::Message first = message_to("John Doe");
    first.number = 50;
    board.message(first);
    fixture::Message other = message_to("Someone Else");
    other.number = 2;
    board.message(other);
    fixture::Message third = message_to("John Doe");
    third.number = 1;
    board.message(third);
    prepare(dir, board, "DISPLAYLOG NO\nNAME John Doe, FILE OUT.TXT\nFROMBOARD #5, FILE\n");
    Snapshot before = snapshot(dir);
    fixture::RunResult result = checked_run(dir);
    ASSERT_EQ(result.exit_status, 1);
    Snapshot after = snapshot(dir);
    Bytes header = before["MSGHDR.BBS"];
    header.at(24) = 0x01;
    // Position 2 has its attribute at 187 * 2 + 24 = 398. The message at position 1 is for someone
    // else and keeps its bytes.
    header.at(187 * 2 + 24) = 0x01;
    EXPECT_EQ(after["MSGHDR.BBS"], header);
    Bytes to_index = before["MSGTOIDX.BBS"];
    Bytes deleted = pstr_field("Deleted", 35);
    std::copy(deleted.begin(), deleted.end(), to_index.begin());
    std::copy(deleted.begin(), deleted.end(), to_index.begin() + 72);
    EXPECT_EQ(after["MSGTOIDX.BBS"], to_index);
    // The numbers are 16-bit with the low byte first: -1 is FF FF and 2 is 02 00. The board byte 5
    // behind each stays, also for the two deleted records.
    EXPECT_EQ(after["MSGIDX.BBS"], (Bytes{0xFF, 0xFF, 5, 2, 0, 5, 0xFF, 0xFF, 5}));
}

// One message goes out as netmail, as a copy on board 6 and to a file. The original may be marked
// or deleted, and counted in the log, just once.
TEST(Disposal, MessageForwardedInThreeWaysIsDisposedOfAndCountedOnce)
{
    for (const char* disposal : {"DELETE", "KEEP"}) {
        SCOPED_TRACE(disposal);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        board.message(message_to("John Doe"));
        prepare(dir, board,
                std::string("NAME John Doe, NODE 2:310/7 BOARD #6 FILE OUT.TXT, ") + disposal +
                    "\nFROMBOARD #5, NODE BOARD FILE\n");
        fixture::RunResult result = checked_run(dir);
        ASSERT_EQ(result.exit_status, 1);
        // The netmail and the copy have log lines of their own, yet the counts of the board and of
        // the whole run are 1, as they count messages and not ways.
        EXPECT_EQ(mask_stamps(result.output),
                  logged_run(board_lines("GENERAL",
                                         msg_line(1, "JOHN DOE", "SYSOP") + netmail_line(2) + copy_line("PRIVMAIL") +
                                             ascii_line("OUT.TXT"),
                                         1),
                             1));
        fixture::Base base = fixture::read_base(dir.path());
        bool kept = std::string(disposal) == "KEEP";
        // The netmail and the board copy add two messages to the base and the file adds none. With
        // the original that makes 3, or 2 once it is deleted.
        EXPECT_EQ(base.active_total, kept ? 3 : 2);
        EXPECT_EQ(base.board_active[5], kept ? 1 : 0);
        EXPECT_EQ(base.headers.at(0).msg_attr, kept ? 0x80 : 0x01);
        // The copies do not carry the mark.
        EXPECT_EQ(base.headers.at(1).msg_attr, 0x06);
        EXPECT_EQ(base.headers.at(2).msg_attr, 0x00);
    }
}

}  // namespace
