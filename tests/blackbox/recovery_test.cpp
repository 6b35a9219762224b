// Runs that end early after the message base was opened: each message is
// forwarded wholly or not at all, and the messages completed before the end
// stay in step with MSGINFO.BBS and MSGIDX.BBS.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_fixture.h"

namespace {

using namespace engine;
using fixture::banner;
using fixture::mask_stamps;
using fixture::failure_lines;

// Messages to nobody on board 7 with empty texts: they fill the index
// without costing text blocks.
void fill(fixture::Board& board, int count)
{
    for (int i = 0; i < count; ++i) {
        // No NAME line in these tests asks for this addressee, so the run leaves the message
        // alone; it only takes up an index slot and a message number.
        fixture::Message m = message_to("Someone Else", 7);
        m.text.clear();
        board.message(m);
    }
}

const std::string MOVED_FROM_GENERAL = "* Moved:     FROM ... AREA GENERAL\r\n\r\n";

TEST(EarlyEnd, FailedMessageLeavesNoTraceAndCompletedOnesAreWrittenBack)
{
    // The second message's text blocks lie behind the end of MSGTXT.BBS, a
    // damage that the dump's check reports before the run and after it: the
    // base is not checked.
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("John Doe"));
    board.message(message_to("Someone Else"));
    fixture::Message broken = message_to("John Doe");
    // The start block is stored low byte first in header bytes 8 and 9: 0x03E8 is 1000, far past
    // the few blocks this board's texts fill.
    broken.header_bytes = {{8, 0xE8}, {9, 0x03}};  // start block 1000
    board.message(broken);
    prepare(dir, board,
            "NAME John Doe, NODE 2:310/7 BOARD #6 FILE OUT.TXT\nFROMBOARD #5, NODE BOARD FILE\n");
    Snapshot before = snapshot(dir);

    fixture::RunResult result = run(dir);
    EXPECT_EQ(result.exit_status, 3);
    // Message 1 is logged with all three of its items, message 2 matches no NAME line and is not
    // mentioned, and message 3 gets only its own line: its text is read before a netmail is
    // announced, so the read error comes first.
    EXPECT_EQ(mask_stamps(result.output),
              logged_failure("Processing board GENERAL" + msg_line(1, "JOHN DOE", "SYSOP") + netmail_line(4) +
                                 copy_line("PRIVMAIL") + ascii_line("OUT.TXT") + msg_line(3, "JOHN DOE", "SYSOP"),
                             "Error when reading file <MSGTXT.BBS>!", 3));

    fixture::Base base = fixture::read_base(dir.path());
    ASSERT_EQ(base.index.size(), 5u);
    // A deleted original keeps its slot and its board, and only its number turns to -1. Message 1
    // went that way since the script has no KEEP; 2 and 3 are as they were, 4 is the netmail on
    // board 1 and 5 the copy on board 6.
    const std::pair<int, int> index[] = {{-1, 5}, {2, 5}, {3, 5}, {4, 1}, {5, 6}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(base.index[i].msg_number, index[i].first) << i;
        EXPECT_EQ(base.index[i].board, index[i].second) << i;
    }
    EXPECT_EQ(base.high_msg, 5);
    // Three messages at the start, plus netmail and copy, less the deleted original: 3 + 2 - 1 =
    // 4. Board 5 alone goes from 3 to 2.
    EXPECT_EQ(base.active_total, 4);
    EXPECT_EQ(base.board_active[5], 2);
    EXPECT_EQ(base.board_active[1], 1);
    EXPECT_EQ(base.board_active[6], 1);
    ASSERT_EQ(base.headers.size(), 5u);
    // Records are 187 bytes and counted from 0 here, so record 2 is the broken message: it must be
    // neither marked nor deleted, since it was not forwarded.
    EXPECT_EQ(header_record(dir, 2), slice(before["MSGHDR.BBS"], 2 * 187, 187));
    EXPECT_EQ(base.to_index.size(), 5u);
    // One block of 256 bytes each for the netmail and the copy of message 1; message 3 added none.
    EXPECT_EQ(file_bytes(dir, "MSGTXT.BBS").size(), before["MSGTXT.BBS"].size() + 2 * 256);
    // The whole file is compared, so a stray second block from message 3 would show up here as
    // well as a wrong first one.
    EXPECT_EQ(fixture::read_text_file(dir / "OUT.TXT"),
              "\r\nDate: 12-23-26\r\nFrom: Sysop\r\nTo  : John Doe\r\nSubj: Hello\r\n" + std::string(79, '-') +
                  "\r\n* Moved:     FROM ... AREA GENERAL\r\n\r\nHello John.\r\n\r\n\r\n" + std::string(79, '=') +
                  "\r\n");
}

TEST(EarlyEnd, IndexFullBeforeTheSecondAppendOfTheFirstMessageChangesNothing)
{
    // The index holds at most 10000 records. With 9999 there, John's netmail takes the last slot
    // and the copy to board 6 finds none, so the netmail, already appended, has to be taken back
    // too.
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    fill(board, 9998);
    board.message(message_to("John Doe"));  // number 9999, the 9999th record
    prepare(dir, board, "NAME John Doe, NODE 2:310/7 BOARD #6\nFROMBOARD #5, NODE BOARD\n");
    Snapshot before = snapshot(dir);
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 3);
    // The netmail's line stays in the log although the netmail is undone afterwards: lines are put
    // out as the work goes on. The copy has no line, because the full index is noticed before it
    // is announced.
    EXPECT_EQ(mask_stamps(result.output),
              logged_failure("Processing board GENERAL" + msg_line(9999, "JOHN DOE", "SYSOP") + netmail_line(10000),
                             EARLY_END, 3));
    // Nothing was completed before the end, so no file may differ by a byte: the appended records
    // and text are cut off, and the counters in MSGINFO.BBS are as before.
    EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
}

TEST(EarlyEnd, IndexFullAfterCompletedMessagesKeepsThemAndUndoesTheMessageInHand)
{
    // 9998 records: Jane's netmail takes the 9999th slot, John's netmail the
    // 10000th, and his copy finds the index full.
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    fill(board, 9996);
    board.message(message_to("Jane Roe"));  // 9997
    board.message(message_to("John Doe"));  // 9998
    prepare(dir, board,
            "NAME Jane Roe, NODE 2:310/8\nNAME John Doe, NODE 2:310/7 BOARD #6\nFROMBOARD #5, NODE BOARD\n");
    Snapshot before = snapshot(dir);
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(mask_stamps(result.output),
              logged_failure("Processing board GENERAL" + msg_line(9997, "JANE ROE", "SYSOP") + netmail_line(9999) +
                                 msg_line(9998, "JOHN DOE", "SYSOP") + netmail_line(10000),
                             EARLY_END, 3));

    Snapshot after = snapshot(dir);
    // The expected index is built from the old one. A record is 3 bytes, a 16-bit number and then
    // the board, so Jane's message 9997 is record 9996 and begins at byte 3 * 9996. John's record
    // is left alone and must come out the same.
    Bytes index = before["MSGIDX.BBS"];
    put16(index, 3 * 9996, -1);
    index.insert(index.end(), {0x0F, 0x27, 1});  // 9999 on the netmail board
    EXPECT_EQ(after["MSGIDX.BBS"], index);
    // Only three fields may change: the highest number at byte 2 and the counts of boards 5 and 1,
    // each at 4 + 2 * board. Board 5 held Jane's and John's messages and keeps John's. The highest
    // number is 9999, not the 10000 that John's undone netmail had been given.
    Bytes info = before["MSGINFO.BBS"];
    put16(info, 2, 9999);
    put16(info, 4 + 2 * 5, 1);
    put16(info, 4 + 2 * 1, 1);
    EXPECT_EQ(after["MSGINFO.BBS"], info);  // active_total: one written, one deleted
    EXPECT_EQ(after["MSGHDR.BBS"].size(), 9999u * 187);
    // John's original is record 9997. It must not carry a deletion mark, or the next run would
    // pass over a message that was never forwarded.
    EXPECT_EQ(slice(after["MSGHDR.BBS"], 9997 * 187, 187), slice(before["MSGHDR.BBS"], 9997 * 187, 187));
    EXPECT_EQ(after["MSGTOIDX.BBS"].size(), 9999u * 36);
    EXPECT_EQ(after["MSGTXT.BBS"].size(), before["MSGTXT.BBS"].size() + 256);
    fixture::Base base = fixture::read_base(dir.path());
    // The one record added is Jane's netmail, known by its node 8; John's would have node 7.
    EXPECT_EQ(base.headers.at(9998).msg_number, 9999);
    EXPECT_EQ(base.headers.at(9998).dest_node, 8);
}

TEST(EarlyEnd, IndexFilledByTheLastSlotThenFullForTheNextMessage)
{
    // Each message needs only one slot here. The 9999 records leave room for the first netmail,
    // which completes its message; the second message then meets a full index with nothing of its
    // own to undo.
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    fill(board, 9997);
    board.message(message_to("John Doe"));  // 9998
    board.message(message_to("John Doe"));  // 9999
    prepare(dir, board, "DISPLAYLOG NO\nNAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n");
    Snapshot before = snapshot(dir);
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 3);
    // DISPLAYLOG NO leaves out the processing lines, so only the banner and the failure remain.
    EXPECT_EQ(mask_stamps(result.output), banner() + failure_lines(EARLY_END, 3));
    fixture::Base base = fixture::read_base(dir.path());
    ASSERT_EQ(base.index.size(), 10000u);
    // Record 9997 is the first original, forwarded and deleted. Record 9998, number 9999, is the
    // second and stays live, and record 9999 is the netmail, which got number 10000.
    EXPECT_EQ(base.index[9997].msg_number, -1);
    EXPECT_EQ(base.index[9998].msg_number, 9999);
    EXPECT_EQ(base.index[9999].msg_number, 10000);
    EXPECT_EQ(base.index[9999].board, 1);
    EXPECT_EQ(base.high_msg, 10000);
    EXPECT_EQ(header_record(dir, 9998), slice(before["MSGHDR.BBS"], 9998 * 187, 187));
    EXPECT_EQ(base.headers.size(), 10000u);

    // The next run finds the base full.
    fixture::RunResult next = checked_run(dir);
    // One of the 10000 slots belongs to a deleted message, yet the base still counts as full:
    // deleting a message does not free its slot. The refusal has its own text, different from that
    // of a run that filled the index itself.
    EXPECT_EQ(next.exit_status, 3);
    EXPECT_EQ(mask_stamps(next.output), banner() + failure_lines("Too many messages in QUICKBBS message base!", 3));
}

TEST(EarlyEnd, NoMessageNumberLeft)
{
    struct Case {
        const char* what;
        std::int16_t high_msg;
        const char* items;
        const char* modes;
        std::string engine_lines;
        std::string reason;  // on standard error, after the file's path
        std::int16_t number = 1;  // the message's own
    };
    const std::string high_msg_full = "MSGINFO.BBS: high_msg is 32767, and no message number is left";
    const Case cases[] = {
        {"netmail at 32767", 32767, "NODE 2:310/7", "NODE", msg_line(1, "JOHN DOE", "SYSOP"), high_msg_full},
        {"copy at 32767", 32767, "BOARD #6", "BOARD", msg_line(1, "JOHN DOE", "SYSOP"), high_msg_full},
        // The next number lies above every live one: a live 32767 leaves
        // none, whatever high_msg says.
        {"netmail under a live 32767", 5, "NODE 2:310/7", "NODE", msg_line(32767, "JOHN DOE", "SYSOP"),
         "MSGIDX.BBS: holds message number 32767 (high_msg is 5), and no message number is left", 32767},
        {"copy under a live 32767, high_msg below 0", -5, "BOARD #6", "BOARD", msg_line(32767, "JOHN DOE", "SYSOP"),
         "MSGIDX.BBS: holds message number 32767 (high_msg is -5), and no message number is left", 32767},
        {"copy after the netmail took 32767", 32766, "NODE 2:310/7 BOARD #6", "NODE BOARD",
         msg_line(1, "JOHN DOE", "SYSOP") + netmail_line(32767), high_msg_full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        fixture::Message m = message_to("John Doe");
        m.number = c.number;
        board.message(m);
        board.high_msg(c.high_msg);
        prepare(dir, board,
                std::string("NAME John Doe, ") + c.items + "\nFROMBOARD #5, " + c.modes + "\n");
        Snapshot before = snapshot(dir);
        // A high_msg below the message's number is damage the check finds
        // before the run: that base is not checked.
        fixture::RunResult result = c.high_msg >= c.number ? checked_run(dir) : run(dir);
        EXPECT_EQ(result.exit_status, 3);
        EXPECT_EQ(mask_stamps(result.output), logged_failure("Processing board GENERAL" + c.engine_lines, EARLY_END, 3));
        EXPECT_NE(result.errors.find("veldorin: " + (std::filesystem::canonical(dir.path()) / c.reason).string() + "\n"),
                  std::string::npos)
            << result.errors;
        EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
    }
}

TEST(EarlyEnd, NumbersUsedUpAfterACompletedMessage)
{
    // From 32765 there are two numbers left. The first message uses both, 32766 for its netmail
    // and 32767 for its copy, and is complete; the second can get none.
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("John Doe"));
    board.message(message_to("John Doe"));
    board.high_msg(32765);
    prepare(dir, board, "DISPLAYLOG NO\nNAME John Doe, NODE 2:310/7 BOARD #6\nFROMBOARD #5, NODE BOARD\n");
    Snapshot before = snapshot(dir);
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(mask_stamps(result.output), banner() + failure_lines(EARLY_END, 3));
    fixture::Base base = fixture::read_base(dir.path());
    ASSERT_EQ(base.index.size(), 4u);
    EXPECT_EQ(base.index[0].msg_number, -1);
    EXPECT_EQ(base.index[1].msg_number, 2);
    EXPECT_EQ(base.index[2].msg_number, 32766);
    EXPECT_EQ(base.index[3].msg_number, 32767);
    EXPECT_EQ(base.high_msg, 32767);
    // Two originals plus netmail and copy, less the first original: 2 + 2 - 1 = 3.
    EXPECT_EQ(base.active_total, 3);
    EXPECT_EQ(base.headers.size(), 4u);
    EXPECT_EQ(base.to_index.size(), 4u);
    EXPECT_EQ(header_record(dir, 1), slice(before["MSGHDR.BBS"], 187, 187));
}

TEST(EarlyEnd, MsgtxtGrownTooBigByTheNetmailUndoesIt)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("John Doe"));
    prepare(dir, board, "DISPLAYLOG NO\nNAME John Doe, NODE 2:310/7 BOARD #6\nFROMBOARD #5, NODE BOARD\n");
    // Stretches the text file to 65535 blocks, 16,776,960 bytes, with zeros after the real text.
    // No header refers to the added blocks, so the base stays in step and only the file's size is
    // unusual.
    std::filesystem::resize_file(dir / "MSGTXT.BBS", 65535ull * 256);
    // Only the first block, John's text, and the size are compared for this file, not its 16 MB;
    // the small files are compared whole.
    Bytes first_block = file_range(dir, "MSGTXT.BBS", 0, 256);
    std::vector<std::string> small = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS"};
    std::map<std::string, Bytes> before;
    for (const std::string& name : small)
        before[name] = file_bytes(dir, name);
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(mask_stamps(result.output), banner() + failure_lines("file <MSGTXT.BBS> is too big!", 3));
    // The size must be back exactly: a netmail block left behind would make it 65536 blocks.
    EXPECT_EQ(std::filesystem::file_size(dir / "MSGTXT.BBS"), 65535ull * 256);
    EXPECT_EQ(file_range(dir, "MSGTXT.BBS", 0, 256), first_block);
    for (const std::string& name : small)
        EXPECT_EQ(file_bytes(dir, name), before[name]) << name;
}

TEST(EarlyEnd, WriteErrorOnMsgtxtUndoesTheMessageInHand)
{
    // Jane's message on the first board is forwarded; John's long message on
    // the second cannot be written whole, as on a full disk.
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("Jane Roe"));
    fixture::Message john = message_to("John Doe", 7);
    john.text = std::string(70000, 'j');
    board.message(john);
    prepare(dir, board,
            "NAME Jane Roe, NODE 2:310/8 FILE JANE.TXT\nNAME John Doe, NODE 2:310/7\n"
            "FROMBOARD #5, NODE FILE\nFROMBOARD #7, NODE\n");
    Snapshot before = snapshot(dir);
    std::size_t text_size = before["MSGTXT.BBS"].size();
    fixture::RunResult result;
    {
        // Leaves room for Jane's netmail block of 256 bytes and then 1000 bytes of John's 70000,
        // so his write fails partway. The inner braces end the limit before the checks below.
        FileSizeLimit limit(text_size + 256 + 1000);
        result = run(dir);
    }
    fixture::expect_base_consistent(dir.path());
    EXPECT_EQ(result.exit_status, 3);
    // Here the netmail's line does appear: John's text was read without trouble, and the line
    // comes before the text is written.
    EXPECT_EQ(mask_stamps(result.output),
              logged_failure(board_lines("GENERAL",
                                         msg_line(1, "JANE ROE", "SYSOP") + netmail_line(3) + ascii_line("JANE.TXT"),
                                         1) +
                                 "Processing board SYSOP" + msg_line(2, "JOHN DOE", "SYSOP") + netmail_line(4),
                             "Error when writing to file <MSGTXT.BBS>!", 3));
    Snapshot after = snapshot(dir);
    // Only Jane's block remains; the part of John's text that did get written is cut off.
    EXPECT_EQ(after["MSGTXT.BBS"].size(), text_size + 256);
    EXPECT_EQ(after["MSGHDR.BBS"].size(), 3u * 187);
    EXPECT_EQ(after["MSGTOIDX.BBS"].size(), 3u * 36);
    // Three records of 3 bytes: Jane's original deleted (-1, board 5), John's message 2 still on
    // board 7, and Jane's netmail 3 on board 1.
    EXPECT_EQ(after["MSGIDX.BBS"], (Bytes{0xFF, 0xFF, 5, 2, 0, 7, 3, 0, 1}));
    fixture::Base base = fixture::read_base(dir.path());
    EXPECT_EQ(base.high_msg, 3);
    EXPECT_EQ(base.active_total, 2);
    EXPECT_EQ(base.board_active[1], 1);
    EXPECT_EQ(base.board_active[7], 1);
    EXPECT_EQ(header_record(dir, 1), slice(before["MSGHDR.BBS"], 187, 187));
}

TEST(EarlyEnd, WriteErrorOnTheAsciiFileCutsItBackAndUndoesTheMessageInHand)
{
    // John's file already holds 40000 bytes; the block of his message of
    // 10200 empty lines would take it past what the disk allows, while the
    // message base files stay below that.
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("Jane Roe"));
    fixture::Message john = message_to("John Doe");
    // Even at one byte a line the export would reach 50200 bytes, past the limit of 41000. The
    // original, the netmail and the copy together take only about 31000 bytes in MSGTXT.BBS.
    john.text = std::string(10200, '\r');
    board.message(john);
    board.write(dir.path());
    fixture::write_file(dir / "JOHN.TXT", std::string(40000, 'o'));
    write_script(dir,
                 "DISPLAYLOG NO\nNAME Jane Roe, NODE 2:310/8\nNAME John Doe, NODE 2:310/7 BOARD #6 FILE JOHN.TXT\n"
                 "FROMBOARD #5, NODE BOARD FILE\n");
    Snapshot before = snapshot(dir);
    fixture::RunResult result;
    {
        FileSizeLimit limit(41000);
        result = run(dir);
    }
    fixture::expect_base_consistent(dir.path());
    EXPECT_EQ(result.exit_status, 3);
    // The export comes after netmail and copy, so both are already in the base when it fails, and
    // the undoing has to reach back over all three.
    EXPECT_EQ(mask_stamps(result.output), banner() + failure_lines("Error writing to ASCII file <JOHN.TXT>!", 3));
    Snapshot after = snapshot(dir);
    EXPECT_EQ(after["JOHN.TXT"], before["JOHN.TXT"]);
    EXPECT_EQ(after["MSGTXT.BBS"].size(), before["MSGTXT.BBS"].size() + 256);
    EXPECT_EQ(after["MSGHDR.BBS"].size(), 3u * 187);
    EXPECT_EQ(after["MSGTOIDX.BBS"].size(), 3u * 36);
    EXPECT_EQ(after["MSGIDX.BBS"], (Bytes{0xFF, 0xFF, 5, 2, 0, 5, 3, 0, 1}));
    EXPECT_EQ(header_record(dir, 1), slice(before["MSGHDR.BBS"], 187, 187));
    fixture::Base base = fixture::read_base(dir.path());
    EXPECT_EQ(base.high_msg, 3);
    EXPECT_EQ(base.active_total, 2);
    // No copy is left on board 6. Jane's netmail is the only message added, which also explains
    // the highest number 3.
    EXPECT_EQ(base.board_active[6], 0);
}

TEST(EarlyEnd, WriteErrorOnTheHeaderFileUndoesTheAppend)
{
    // Ten messages with empty texts keep MSGTXT.BBS small while MSGHDR.BBS
    // reaches past the limit. (MSGTOIDX.BBS cannot reach past a limit before
    // MSGHDR.BBS in a base in step; its write errors are among the faults
    // injected in-process.)
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    fill(board, 10);
    board.message(message_to("John Doe"));
    prepare(dir, board, "DISPLAYLOG NO\nNAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n");
    Snapshot before = snapshot(dir);
    std::size_t headers = before["MSGHDR.BBS"].size();
    fixture::RunResult result;
    {
        // A header record is 187 bytes, so 100 of them fit and the record breaks off in the
        // middle; the torn piece must go as well as the netmail's text.
        FileSizeLimit limit(headers + 100);
        result = run(dir);
    }
    fixture::expect_base_consistent(dir.path());
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(mask_stamps(result.output), banner() + failure_lines("Error when writing to file <MSGHDR.BBS>!", 3));
    EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
}

TEST(EarlyEnd, WriteErrorWhenMarkingTheOriginalUndoesItsAsciiBlock)
{
    // John's message lies at position 20: its header ends past the limit,
    // while his file and everything else stay below it.
    for (const char* disposal : {"KEEP", "DELETE"}) {
        SCOPED_TRACE(disposal);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        board.message(message_to("John Doe"));
        fill(board, 19);
        board.message(message_to("John Doe"));
        board.write(dir.path());
        fixture::write_file(dir / "JOHN.TXT", std::string("before\r\n"));
        write_script(dir, std::string("DISPLAYLOG NO\nNAME John Doe, FILE JOHN.TXT, ") + disposal +
                              "\nFROMBOARD #5, FILE\n");
        Snapshot before = snapshot(dir);
        fixture::RunResult result;
        {
            // Record 20 spans bytes 3740 to 3926 and the limit is 3800. The file is already longer
            // than that, but the limit bites only on a write that passes it: record 0 can be
            // rewritten, record 20 cannot.
            FileSizeLimit limit(20 * 187 + 60);
            result = run(dir);
        }
        fixture::expect_base_consistent(dir.path());
        EXPECT_EQ(result.exit_status, 3);
        EXPECT_EQ(mask_stamps(result.output), banner() + failure_lines("Error when writing to file <MSGHDR.BBS>!", 3));
        Snapshot after = snapshot(dir);
        // The first message was completed and stays; of the second nothing.
        std::string first_block = fixture::read_text_file(dir / "JOHN.TXT").substr(8);
        EXPECT_EQ(fixture::read_text_file(dir / "JOHN.TXT").substr(0, 8), "before\r\n");
        // First and last occurrence being the same means at most one block; the next check rules
        // out that there is none.
        EXPECT_EQ(first_block.find("Hello John."), first_block.rfind("Hello John."));
        EXPECT_NE(first_block.find("Hello John."), std::string::npos);
        EXPECT_EQ(slice(after["MSGHDR.BBS"], 20 * 187, 187), slice(before["MSGHDR.BBS"], 20 * 187, 187));
        bool kept = std::string(disposal) == "KEEP";
        // Keeping an original leaves MSGTOIDX.BBS alone. Deleting it puts "Deleted" in place of
        // the addressee, here in the first record only, since the second message was not
        // completed.
        Bytes to_index = before["MSGTOIDX.BBS"];
        if (!kept) {
            Bytes deleted = pstr_field("Deleted", 35);
            std::copy(deleted.begin(), deleted.end(), to_index.begin());
        }
        EXPECT_EQ(after["MSGTOIDX.BBS"], to_index);
        fixture::Base base = fixture::read_base(dir.path());
        // 0x80 is the mark of a kept original that was forwarded, 0x01 that of a deleted one.
        EXPECT_EQ(base.headers.at(0).msg_attr, kept ? 0x80 : 0x01);
        EXPECT_EQ(base.index.at(0).msg_number, kept ? 1 : -1);
        EXPECT_EQ(base.index.at(20).msg_number, 21);
        // 21 messages at the start and none added, as the script only exports; deleting the first
        // leaves 20.
        EXPECT_EQ(base.active_total, kept ? 21 : 20);
        EXPECT_EQ(base.board_active[5], kept ? 2 : 1);
    }
}

TEST(FullBase, RunOverNineThousandNineHundredNinetyNineMessages)
{
    // Every hundredth message is John's and goes to his file; Jane's netmail
    // takes the last free slot.
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    for (int i = 1; i <= 9998; ++i) {
        // Numbers 100, 200 and so on to 9900 are John's, 99 messages; the other 9899 stay on board
        // 7.
        if (i % 100 == 0) {
            board.message(message_to("John Doe"));
        } else {
            fixture::Message m = message_to("Someone Else", 7);
            m.text.clear();
            board.message(m);
        }
    }
    // Number 9999 in record 9998, which leaves exactly one slot for her netmail.
    board.message(message_to("Jane Roe"));
    prepare(dir, board,
            "DISPLAYLOG NO\nNAME John Doe, FILE JOHN.TXT, DELETE\nNAME Jane Roe, NODE 2:310/8\n"
            "FROMBOARD #5, NODE FILE\n");
    fixture::RunResult result = checked_run(dir);
    // Filling the last slot is no error by itself: the run ends with the status of one that
    // forwarded something, as no later message asks for a slot.
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, banner());
    fixture::Base base = fixture::read_base(dir.path());
    ASSERT_EQ(base.index.size(), 10000u);
    for (int i = 1; i <= 9998; ++i)
        ASSERT_EQ(base.index[static_cast<std::size_t>(i - 1)].msg_number, i % 100 == 0 ? -1 : i) << i;
    EXPECT_EQ(base.index[9998].msg_number, -1);
    EXPECT_EQ(base.index[9999].msg_number, 10000);
    EXPECT_EQ(base.high_msg, 10000);
    // All 9999 messages, less John's 99 and Jane's original, plus her netmail: 9900.
    EXPECT_EQ(base.active_total, 9999 - 99 - 1 + 1);
    EXPECT_EQ(base.board_active[5], 0);
    EXPECT_EQ(base.board_active[1], 1);
    EXPECT_EQ(base.board_active[7], 9998 - 99);
    std::string file = fixture::read_text_file(dir / "JOHN.TXT");
    std::size_t blocks = 0;
    // Counts the text of each exported message, one hit for each block, so a message lost or
    // exported twice would change the total.
    for (std::size_t at = file.find("Hello John.\r\n"); at != std::string::npos; at = file.find("Hello John.\r\n", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 99u);
}

}  // namespace
