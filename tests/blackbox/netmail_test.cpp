// Netmail written for a forwarded message: its header, its text with the
// TOPT line and the forwarding lines, its number and the counters.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "preview_output.h"

namespace {

using namespace engine;
using fixture::banner;
using fixture::mask_stamps;

// A message with every header field set and bytes behind the counted
// characters of its string fields, which a copied header must keep.
fixture::Message rich_message()
{
    fixture::Message m = message_to("John Doe");
    m.from = "Sysop";
    m.subject = "Status";
    m.date = "12-23-26";
    m.time = "14:30";
    m.msg_attr = 0x48;
    m.net_attr = 0x02;
    // Neither the read count nor the cost is among the fields expected_netmail_header replaces, so
    // non-zero values here show that both are carried into the netmail.
    m.times_read = 5;
    m.cost = 77;
    // Both addresses differ in zone, net and node from 2:310/4 and 2:310/7, which the netmail must
    // carry, so a part left over from the original would show in the header comparison.
    m.orig_zone = 1;
    m.orig_net = 104;
    m.orig_node = 56;
    m.dest_zone = 3;
    m.dest_net = 633;
    m.dest_node = 2;
    // The text mixes a control line, a soft return (0x8D), CR LF and bare CR line ends, a tear
    // line and an origin line. The tests expect all of it back byte for byte, so any conversion of
    // line ends on the way would fail them.
    m.text = "\x01MSGID: 2:310/4 1\rHello John.\r\x8Dsoft\r\nline\r--- \r * Origin: here (2:310/4)\r";
    // Each pair is a byte offset in the 187-byte header record and the value to put there. The
    // reply links are low byte first, so they read 11 and 12. A string field is a length byte
    // followed by its characters: 42 + 1 + 8 + 3 = 54 lies behind the eight characters of "John
    // Doe", and 42 + 35 = 77 is the last byte of that field.
    m.header_bytes = {
        {2, 11},  {3, 0},  {4, 12},  {5, 0},             // reply links
        {42 + 1 + 8 + 3, 'x'}, {42 + 35, 'y'},            // behind "John Doe"
        {78 + 1 + 5 + 1, 'f'}, {114 + 1 + 6 + 10, 's'},  // behind "Sysop" and "Status"
    };
    return m;
}

// The original header with the fields a netmail replaces.
Bytes expected_netmail_header(Bytes original, int number, int start_block, int block_count, int dest_zone,
                              int dest_net, int dest_node, int msg_attr, int net_attr)
{
    // The record came in by value, so the caller's copy keeps the original bytes and can still be
    // compared later. Offsets not set here, such as 6 and 7, 22 and 23 and everything from 27 on,
    // must come through from the original unchanged.
    put16(original, 0, number);
    // The reply links of the original refer to other messages of its board, so the netmail is
    // expected to start with none.
    put16(original, 2, 0);
    put16(original, 4, 0);
    put16(original, 8, start_block);
    put16(original, 10, block_count);
    put16(original, 12, dest_net);
    put16(original, 14, dest_node);
    // Net 310 and node 4 here and zone 2 at offset 21 are the board's own address: the netmail is
    // sent from this system, not from wherever the original came. They are fixed, so this helper
    // fits only boards with the address 2:310/4.
    put16(original, 16, 310);
    put16(original, 18, 4);
    // A zone has a single byte in the record, while net and node have 16 bits each.
    original[20] = static_cast<unsigned char>(dest_zone);
    original[21] = 2;
    original[24] = static_cast<unsigned char>(msg_attr);
    original[25] = static_cast<unsigned char>(net_attr);
    // Board 1 is the netmail board, whichever board the original was in.
    original[26] = 1;
    return original;
}

std::string forwarding_lines(const std::string& from, const std::string& to, const std::string& to_address,
                             const std::string& area, const std::string& own = "2:310/4")
{
    // The FROM line pairs the original's sender with this system's own address. These lines end in
    // CR LF even when the message text uses CR alone, and an empty line closes the block before
    // the text. With a point address a TOPT line goes in front of all this; callers add it
    // themselves.
    return "* Original:  FROM ... " + from + " (" + own + ")\r\n" + "* Original:  TO ..... " + to + " (" +
           to_address + ")\r\n" + "* Forwarded: BY ..... VELDORIN v1.0 at " + own + "\r\n" +
           "* Moved:     FROM ... AREA " + area + "\r\n" + "\r\n";
}

// Compares whole records rather than single fields, so that a byte changed by mistake anywhere in
// the header or the addressee record is noticed.
TEST(Netmail, HeaderIsTheOriginalsWithTheNetmailFieldsReplaced)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.area(3, "Mail");
    fixture::Message m = rich_message();
    m.board = 3;
    // This message takes record 0 and number 1, so the forwarded one is record 1 with number 2 and
    // the netmail becomes record 2 with number 3. Mixing up positions and numbers would then show.
    board.message(message_to("Someone Else", 7));
    board.message(m);
    prepare(dir, board, "NAME John Doe, NODE 2:310/7\nFROMBOARD #3, NODE, KILL\n");
    // The records have to be read before the run, because forwarding deletes the original.
    Bytes original = header_record(dir, 1);
    Bytes original_to_index = slice(file_bytes(dir, "MSGTOIDX.BBS"), 36, 36);
    Bytes text_before = file_bytes(dir, "MSGTXT.BBS");

    fixture::RunResult result = checked_run(dir);
    ASSERT_EQ(result.exit_status, 1);
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("MAIL", msg_line(2, "JOHN DOE", "SYSOP") + netmail_line(3), 1), 1));

    std::string text = forwarding_lines("SYSOP", "JOHN DOE", "2:310/7", "MAIL") + m.text;
    // Blocks count from 0, so the number of blocks in the file before the run is also the number
    // of the first new one.
    std::size_t first_block = text_before.size() / 256;
    // Adding 254 before dividing by 255 rounds up to whole blocks: 255 characters give 509 / 255 =
    // 1 and 256 give 510 / 255 = 2. The attribute 0x4E is the original's 0x48 with the netmail
    // bits 0x06, and 0x03 is its 0x02 with the bit 0x01 that KILL adds.
    EXPECT_EQ(header_record(dir, 2),
              expected_netmail_header(original, 3, static_cast<int>(first_block),
                                      static_cast<int>((text.size() + 254) / 255), 2, 310, 7, 0x4E, 0x03));
    // The addressee record is the header's field, bytes behind "John Doe"
    // included.
    Bytes to_index = file_bytes(dir, "MSGTOIDX.BBS");
    ASSERT_EQ(to_index.size(), 3u * 36);
    EXPECT_EQ(slice(to_index, 72, 36), original_to_index);
    EXPECT_EQ(slice(to_index, 72, 36), slice(original, 42, 36));
    Bytes text_after = file_bytes(dir, "MSGTXT.BBS");
    EXPECT_EQ(slice(text_after, text_before.size(), text_after.size() - text_before.size()), text_blocks(text));

    fixture::Base base = fixture::read_base(dir.path());
    ASSERT_EQ(base.index.size(), 3u);
    EXPECT_EQ(base.index[2].msg_number, 3);
    EXPECT_EQ(base.index[2].board, 1);
    EXPECT_EQ(base.high_msg, 3);
    EXPECT_EQ(base.active_total, 2);  // two before, the netmail added, the original deleted
    EXPECT_EQ(base.board_active[1], 1);
    EXPECT_EQ(base.board_active[3], 0);
    EXPECT_EQ(base.board_active[7], 1);
}

// One row of the address table. The address shown in the text and the one in the header are kept
// apart because they differ for a point net.
struct AddressCase {
    const char* what;
    std::string script_head;  // switches in front of the statements
    std::string address;      // as the NODE item gives it
    std::string text_start;   // TOPT line, if any
    std::string to_address;   // as the TO line shows it
    int dest_zone, dest_net, dest_node;
};

TEST(Netmail, DestinationTextAndToptLineFollowTheAddress)
{
    const AddressCase cases[] = {
        {"node", "", "2:310/7", "", "2:310/7", 2, 310, 7},
        {"point", "", "2:310/7.3", "\x01TOPT 3\r\n", "2:310/7.3", 2, 310, 7},
        {"defaults from the own address", "", "7", "", "2:310/7", 2, 310, 7},
        {"other zone", "", "1:100/7", "", "1:100/7", 1, 100, 7},
        {"point net", "POINTNET 100\n", "2:100/7", "", "2:310/4.7", 2, 100, 7},
        {"point net in another zone", "POINTNET 100\n", "1:100/7", "", "1:100/7", 1, 100, 7},
        {"point net, point given too", "POINTNET 100\n", "2:100/7.5", "\x01TOPT 5\r\n", "2:310/4.7", 2, 100, 7},
        {"zone above 127", "", "200:310/7", "", "200:310/7", 200, 310, 7},
    };
    // A header has no room for a point, so 2:310/7.3 goes to node 7 and the point travels in the
    // TOPT line. With POINTNET 100, 2:100/7 keeps net 100 in the header but is shown as point 7 of
    // the own node, 2:310/4.7. That holds only in the own zone, so 1:100/7 stays as it is. For
    // 2:100/7.5 the node still gives the point shown, while the 5 appears in the TOPT line alone.
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        board.message(message_to("John Doe"));
        prepare(dir, board,
                "DISPLAYLOG NO\n" + c.script_head + "NAME John Doe, NODE " + c.address + "\nFROMBOARD #5, NODE\n");
        fixture::RunResult result = checked_run(dir);
        ASSERT_EQ(result.exit_status, 1) << result.output;
        EXPECT_EQ(result.output, banner());
        fixture::Base base = fixture::read_base(dir.path());
        ASSERT_EQ(base.headers.size(), 2u);
        EXPECT_EQ(base.texts[1],
                  c.text_start + forwarding_lines("SYSOP", "JOHN DOE", c.to_address, "GENERAL") + "Hello John.\r");
        EXPECT_EQ(base.headers[1].dest_zone, c.dest_zone);
        EXPECT_EQ(base.headers[1].dest_net, c.dest_net);
        EXPECT_EQ(base.headers[1].dest_node, c.dest_node);
    }
}

// Read as a signed byte, zone 250 would come out as -6. The destination is given as "7" alone, so
// it takes zone and net from the own address and both zones are tested at once.
TEST(Netmail, OwnZoneAbove127IsShownUnsigned)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.own_address(250, 310, 4);
    board.message(message_to("John Doe"));
    prepare(dir, board, "DISPLAYLOG NO\nNAME John Doe, NODE 7\nFROMBOARD #5, NODE\n");
    fixture::RunResult result = checked_run(dir);
    ASSERT_EQ(result.exit_status, 1) << result.output;
    fixture::Base base = fixture::read_base(dir.path());
    EXPECT_EQ(base.texts.at(1),
              forwarding_lines("SYSOP", "JOHN DOE", "250:310/7", "GENERAL", "250:310/4") + "Hello John.\r");
    EXPECT_EQ(base.headers.at(1).orig_zone, 250);
    EXPECT_EQ(base.headers.at(1).dest_zone, 250);
}

TEST(Netmail, WithoutForwardTextOnlyTheToptLineComesBeforeTheText)
{
    for (const char* address : {"2:310/7", "2:310/7.3"}) {
        SCOPED_TRACE(address);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        fixture::Message m = rich_message();
        board.message(m);
        prepare(dir, board,
                std::string("DISPLAYLOG NO\nFORWARDTEXT NO\nNAME John Doe, NODE ") + address +
                    "\nFROMBOARD #5, NODE\n");
        fixture::RunResult result = checked_run(dir);
        ASSERT_EQ(result.exit_status, 1) << result.output;
        // Only the address with a point gets a TOPT line. It must stand in front of the original's
        // own control line, with which the text of rich_message() begins.
        std::string expected = std::string(address).find('.') != std::string::npos ? "\x01TOPT 3\r\n" : "";
        EXPECT_EQ(fixture::read_base(dir.path()).texts.at(1), expected + m.text);
    }
}

TEST(Netmail, AttributesAddTheBoardEntrysFlagsAndTheNetmailBits)
{
    struct Case {
        const char* flags;
        int msg_attr, net_attr;
    };
    const Case cases[] = {
        {"", 0x4E, 0x02},
        {", KILL", 0x4E, 0x03},
        {", PRIVATE", 0x4E, 0x02},
        {", PRIVATE KILL", 0x4E, 0x03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // 0x48 already contains 0x08, the bit PRIVATE sets, so the flag makes no difference there;
        // starting from 0x00 shows it being added.
        for (int original_attr : {0x48, 0x00}) {
            fixture::TempDir dir;
            fixture::Board board = standard_board();
            fixture::Message m = message_to("John Doe");
            m.msg_attr = static_cast<std::uint8_t>(original_attr);
            m.net_attr = 0x02;
            board.message(m);
            prepare(dir, board,
                    std::string("DISPLAYLOG NO\nNAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE") + c.flags + "\n");
            fixture::RunResult result = checked_run(dir);
            ASSERT_EQ(result.exit_status, 1) << result.output;
            fixture::Base base = fixture::read_base(dir.path());
            // The table's msg_attr holds for 0x48 only. From 0x00 the netmail bits give 0x06, and
            // PRIVATE makes that 0x0E. The expected net_attr is the same in both rounds because
            // the original's is 0x02 each time.
            int expected = original_attr == 0x48
                               ? c.msg_attr
                               : 0x06 | (std::string(c.flags).find("PRIVATE") != std::string::npos ? 0x08 : 0);
            EXPECT_EQ(base.headers.at(1).msg_attr, expected) << original_attr;
            EXPECT_EQ(base.headers.at(1).net_attr, c.net_attr) << original_attr;
        }
    }
}

TEST(Netmail, ForwardingLinesShowTheNamesUpperCasedAsStoredAlsoWithTheLogOff)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    // The name still matches "John Doe" in the script, so case and extra blanks do not count in
    // the comparison. The lines in the text are built from the stored name instead, with every
    // blank kept.
    fixture::Message m = message_to("  john   doe");
    m.from = "hans  Meier ";
    board.message(m);
    prepare(dir, board, "DISPLAYLOG NO\nNAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n");
    fixture::RunResult result = checked_run(dir);
    ASSERT_EQ(result.exit_status, 1) << result.output;
    EXPECT_EQ(result.output, banner());
    fixture::Base base = fixture::read_base(dir.path());
    EXPECT_EQ(base.texts.at(1), forwarding_lines("HANS  MEIER ", "  JOHN   DOE", "2:310/7", "GENERAL") + m.text);
    // Upper-casing is for the forwarding lines only; the header keeps the names as they were
    // stored.
    EXPECT_EQ(base.headers.at(1).to_name, "  john   doe");
    EXPECT_EQ(base.headers.at(1).from_name, "hans  Meier ");
}

TEST(Netmail, MovedLineNamesTheBoardAsTheBoardEntryHoldsIt)
{
    // A reference by name keeps the case of CONFIG.BBS; one by number is
    // upper-cased.
    for (const auto& [reference, shown] : {std::pair<std::string, std::string>{"general", "General"},
                                           std::pair<std::string, std::string>{"#5", "GENERAL"}}) {
        SCOPED_TRACE(reference);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        board.message(message_to("John Doe"));
        prepare(dir, board, "NAME John Doe, NODE 2:310/7\nFROMBOARD " + reference + ", NODE\n");
        fixture::RunResult result = checked_run(dir);
        ASSERT_EQ(result.exit_status, 1) << result.output;
        // The same spelling is expected in the log and in the MOVED line of the text.
        EXPECT_EQ(mask_stamps(result.output),
                  logged_run(board_lines(shown, msg_line(1, "JOHN DOE", "SYSOP") + netmail_line(2), 1), 1));
        EXPECT_EQ(fixture::read_base(dir.path()).texts.at(1),
                  forwarding_lines("SYSOP", "JOHN DOE", "2:310/7", shown) + "Hello John.\r");
    }
}

TEST(Netmail, EachNetmailTakesTheNextNumber)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("John Doe"));
    board.message(message_to("Someone Else"));
    board.message(message_to("Jane Roe"));
    board.message(message_to("John Doe", 7));
    // The four messages are numbered 1 to 4, so a high_msg of 100 tells the two possible sources
    // apart: the next number comes from this counter and not from the number of messages.
    board.high_msg(100);
    prepare(dir, board,
            "NAME John Doe, NODE 2:310/7\nNAME Jane Roe, NODE 2:310/8\nFROMBOARD #5, NODE\nFROMBOARD #7, NODE\n");
    fixture::RunResult result = checked_run(dir);
    ASSERT_EQ(result.exit_status, 1);
    // Within a board the messages are handled in base order, and the numbering runs on into the
    // next board, which gives 101 and 102 for General and 103 for Sysop.
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("GENERAL",
                                     msg_line(1, "JOHN DOE", "SYSOP") + netmail_line(101) +
                                         msg_line(3, "JANE ROE", "SYSOP") + netmail_line(102),
                                     2) +
                             board_lines("SYSOP", msg_line(4, "JOHN DOE", "SYSOP") + netmail_line(103), 1),
                         3));
    fixture::Base base = fixture::read_base(dir.path());
    ASSERT_EQ(base.index.size(), 7u);
    EXPECT_EQ(base.index[4].msg_number, 101);
    EXPECT_EQ(base.index[5].msg_number, 102);
    EXPECT_EQ(base.index[6].msg_number, 103);
    // The new records follow the four old ones, and a message has the same position in the index
    // and in the headers.
    for (std::size_t i = 4; i < 7; ++i) {
        EXPECT_EQ(base.index[i].board, 1);
        EXPECT_EQ(base.headers[i].msg_number, base.index[i].msg_number);
        EXPECT_EQ(base.headers[i].board, 1);
    }
    // Record 5 belongs to Jane Roe, whose NAME line gives node 8, so each netmail must take its
    // destination from the entry that matched.
    EXPECT_EQ(base.headers[5].dest_node, 8);
    EXPECT_EQ(base.high_msg, 103);
    // Three netmails were added and three originals deleted, so the total stays at 4. General goes
    // from 3 to 1, Sysop from 1 to 0 and the netmail board from 0 to 3.
    EXPECT_EQ(base.active_total, 4);
    EXPECT_EQ(base.board_active[1], 3);
    EXPECT_EQ(base.board_active[5], 1);
    EXPECT_EQ(base.board_active[7], 0);
}

// A MSGINFO.BBS restored from a backup, or left behind by another program,
// may hold a high_msg below the numbers of the index: new messages are still
// numbered above every live one, so that no number stands twice, and
// high_msg is in step once the run is done. The preview gives the same
// numbers. A deleted message's number does not count.
TEST(Netmail, NumbersLieAboveEveryLiveOneWhenHighMsgLagsBehind)
{
    for (std::int16_t high_msg : {std::int16_t{3}, std::int16_t{0}, std::int16_t{-7}}) {
        SCOPED_TRACE(high_msg);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        fixture::Message first = message_to("John Doe");
        first.number = 1;
        fixture::Message second = message_to("John Doe");
        second.number = 4;
        fixture::Message other = message_to("Someone Else", 7);
        other.number = 9;
        fixture::Message deleted = message_to("Someone Else", 7);
        deleted.number = 50;
        deleted.index_number = -1;
        deleted.msg_attr = 0x01;
        for (const fixture::Message& m : {first, second, other, deleted})
            board.message(m);
        board.high_msg(high_msg);
        prepare(dir, board, "NAME John Doe, NODE 2:310/7 BOARD #6\nFROMBOARD #5, NODE BOARD\n");
        fixture::DumpResult check = fixture::run_dump(dir.path(), {"--check"});
        EXPECT_NE(check.output.find("problem: MSGINFO.BBS high_msg is " + std::to_string(high_msg) +
                                    ", below live number 9 at position 2\n"),
                  std::string::npos)
            << check.output;

        fixture::DumpResult preview = fixture::run_preview(dir.path(), {"RUN.SCR"});
        fixture::RunResult result = run(dir);
        ASSERT_EQ(result.exit_status, 1) << result.output << result.errors;
        const std::string expected =
            logged_run(board_lines("GENERAL",
                                   msg_line(1, "JOHN DOE", "SYSOP") + netmail_line(10) + copy_line("PRIVMAIL") +
                                       msg_line(4, "JOHN DOE", "SYSOP") + netmail_line(12) + copy_line("PRIVMAIL"),
                                   2),
                       2);
        EXPECT_EQ(mask_stamps(result.output), expected);
        EXPECT_EQ(mask_stamps(fixture::split_preview(preview.output).console), expected);
        fixture::Base base = fixture::read_base(dir.path());
        ASSERT_EQ(base.index.size(), 8u);
        const std::int16_t numbers[] = {10, 11, 12, 13};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(base.index[4 + i].msg_number, numbers[i]);
            EXPECT_EQ(base.headers[4 + i].msg_number, numbers[i]);
        }
        EXPECT_EQ(base.high_msg, 13);
        fixture::expect_base_consistent(dir.path());
    }
}

// An original that carries the deleted bit under a live index record is
// forwarded, as the index alone decides; the netmail and the copy written
// from it are born without that bit, every other bit kept, so that tossers
// export them and readers show them.
TEST(Netmail, NetmailAndCopyOfAnOriginalMarkedDeletedInItsHeaderAreBornLive)
{
    for (int original_attr : {0x01, 0x49, 0x7F}) {
        SCOPED_TRACE(original_attr);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        fixture::Message m = message_to("John Doe");
        m.msg_attr = static_cast<std::uint8_t>(original_attr);
        board.message(m);
        prepare(dir, board, "NAME John Doe, NODE 2:310/7 BOARD #6, DELETE\nFROMBOARD #5, NODE BOARD\n");
        fixture::RunResult result = checked_run(dir);
        ASSERT_EQ(result.exit_status, 1) << result.output << result.errors;
        EXPECT_EQ(mask_stamps(result.output),
                  logged_run(board_lines("GENERAL",
                                         msg_line(1, "JOHN DOE", "SYSOP") + netmail_line(2) + copy_line("PRIVMAIL"),
                                         1),
                             1));
        fixture::Base base = fixture::read_base(dir.path());
        ASSERT_EQ(base.headers.size(), 3u);
        EXPECT_EQ(base.headers[1].msg_attr, (original_attr | 0x06) & ~0x01);
        EXPECT_EQ(base.headers[2].msg_attr, original_attr & ~0x01);
        EXPECT_EQ(base.index[1].msg_number, 2);
        EXPECT_EQ(base.index[2].msg_number, 3);
        // No reader takes either for deleted: the check has nothing to note.
        fixture::DumpResult check = fixture::run_dump(dir.path(), {"--check"});
        EXPECT_EQ(check.output.find("note: "), std::string::npos) << check.output;
    }
}

}  // namespace
