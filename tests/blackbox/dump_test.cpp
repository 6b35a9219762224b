// veldorin-dump on boards built by the fixtures and left by veldorin: its listing, its check and its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base_check.h"
#include "board_builder.h"
#include "bytes.h"
#include "raw_files.h"
#include "run_binary.h"

#ifndef MAKE_EXAMPLE_BOARD
#error "MAKE_EXAMPLE_BOARD must name the example board generator"
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// The names as the fixture writes them, in capitals; the test on file names turns them into small
// letters.
const char* const BASE_FILES[] = {"CONFIG.BBS", "MSGINFO.BBS", "MSGIDX.BBS",
                                  "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"};

using fixture::patch;
using fixture::patch_s16;
using fixture::to_index_record;

// Cuts the file or lengthens it with zero bytes, so new records are all zero.
void resize(const fs::path& file, std::size_t size)
{
    fixture::resize_filled(file, size, 0);
}

// With fewer bytes than a record or block this leaves a part record at the end; with a full
// record's size it adds one record too many.
void grow(const fs::path& file, std::size_t bytes)
{
    resize(file, fs::file_size(file) + bytes);
}

// Used for runs of escapes such as the \x00 of padding bytes in the expected listings.
std::string repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Five messages: two plain ones and a private reply (linked to the first) on General, a netmail on
// Netmail, and a deleted message on board 7, which CONFIG.BBS does not name.
fixture::Board sample_board()
{
    // The positions 0 to 4 follow the order of the message calls, and the expected texts and the
    // offsets in the patches below depend on it. A new message in the middle would shift them all.
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(3, "Privmail").area(5, "General");
    fixture::Message hello;
    hello.board = 5;
    // Each pair is an offset in the header and the byte to put there.
    hello.header_bytes = {{4, 2}};  // next_reply: the reply below
    board.message(hello);

    fixture::Message reply;
    reply.board = 5;
    reply.from = "John Doe";
    reply.to = "Maria Schulz";
    reply.subject = "Re: Hello";
    reply.date = "12-24-26";
    reply.time = "09:05";
    reply.msg_attr = 0x08;
    // 12 + 250 + 10 = 272 characters, more than the 255 that one block holds, so this message
    // takes two blocks and the texts behind it start one block later.
    reply.text = "Dear Maria,\r" + std::string(250, 'x') + " and more\r";
    reply.header_bytes = {{2, 1}};  // prev_reply: the message it answers
    board.message(reply);

    fixture::Message netmail;
    netmail.board = 1;
    netmail.from = "Maria Schulz";
    netmail.subject = "Netmail";
    // With the netmail attribute below, the listing shows these bits as netmail, private and
    // kill-sent.
    netmail.msg_attr = 0x0E;
    netmail.net_attr = 0x01;
    netmail.orig_zone = netmail.dest_zone = 2;
    netmail.orig_net = netmail.dest_net = 310;
    netmail.orig_node = 4;
    netmail.dest_node = 7;
    board.message(netmail);

    fixture::Message gone;
    gone.board = 7;
    gone.to = "Old Friend";
    gone.subject = "Gone";
    gone.msg_attr = 0x01;
    // Sets the index alone. The header keeps number 4, by which the listing can still find the
    // message.
    gone.index_number = -1;
    board.message(gone);

    fixture::Message kept;
    kept.board = 5;
    kept.from = "Anna Berger";
    kept.subject = "Forwarded once";
    // Already marked as forwarded, so the run at the end of this file must leave this message
    // alone although it is for John Doe.
    kept.msg_attr = 0x80;
    board.message(kept);
    return board;
}

// The sample board, with the addressee record of the deleted message reading
// "Deleted" as a forwarding run leaves it.
void write_sample(const fs::path& dir)
{
    sample_board().write(dir);
    // The record for position 3 starts at byte 108. The builder alone would leave "Old Friend"
    // there.
    patch(dir / "MSGTOIDX.BBS", 36 * 3, to_index_record("Deleted"));
}

// Four of the five messages count as active, since the deleted one does not. Boards with a count
// of zero have no line, which is why Privmail is absent. The six text blocks are 1 + 2 + 1 + 1 +
// 1.
const std::string SAMPLE_COUNTERS =
    "info low_msg=1 high_msg=5 active_total=4\n"
    "active board=1 count=1 area=\"Netmail\"\n"
    "active board=5 count=3 area=\"General\"\n"
    "records index=5 header=5 to_index=5 text_blocks=6\n";

// Indexed by position. In "blocks" the first number is the start and the second the count, so each
// start is the sum of the counts before it: 0, 1, 3, 4 and 5. Position 3 has no area, as its board
// has no name.
const std::string SAMPLE_MESSAGES[] = {
    "msg pos=0 number=1 board=5 area=\"General\" header=1 header_board=5 attr=0x00 net_attr=0x00 "
    "flags=- date=\"12-23-26\" time=\"14:30\" from=\"Sysop\" to=\"John Doe\" subject=\"Hello\" "
    "blocks=0+1 orig=0:0/0 dest=0:0/0 reply_to=0 next_reply=2\n",
    "msg pos=1 number=2 board=5 area=\"General\" header=2 header_board=5 attr=0x08 net_attr=0x00 "
    "flags=private date=\"12-24-26\" time=\"09:05\" from=\"John Doe\" to=\"Maria Schulz\" "
    "subject=\"Re: Hello\" blocks=1+2 orig=0:0/0 dest=0:0/0 reply_to=1 next_reply=0\n",
    "msg pos=2 number=3 board=1 area=\"Netmail\" header=3 header_board=1 attr=0x0E net_attr=0x01 "
    "flags=netmail,private,kill-sent date=\"12-23-26\" time=\"14:30\" from=\"Maria Schulz\" "
    "to=\"John Doe\" subject=\"Netmail\" blocks=3+1 orig=2:310/4 dest=2:310/7 reply_to=0 next_reply=0\n",
    "msg pos=3 number=-1 board=7 header=4 header_board=7 attr=0x01 net_attr=0x00 flags=deleted "
    "date=\"12-23-26\" time=\"14:30\" from=\"Sysop\" to=\"Old Friend\" subject=\"Gone\" blocks=4+1"
    " orig=0:0/0 dest=0:0/0 reply_to=0 next_reply=0\n",
    "msg pos=4 number=5 board=5 area=\"General\" header=5 header_board=5 attr=0x80 net_attr=0x00 "
    "flags=forwarded date=\"12-23-26\" time=\"14:30\" from=\"Anna Berger\" to=\"John Doe\" "
    "subject=\"Forwarded once\" blocks=5+1 orig=0:0/0 dest=0:0/0 reply_to=0 next_reply=0\n",
};

std::string sample_listing()
{
    std::string listing = SAMPLE_COUNTERS;
    for (const std::string& line : SAMPLE_MESSAGES)
        listing += line;
    return listing;
}

using fixture::snapshot;

// Compares the full output, so an extra line or a changed order fails too.
TEST(DumpListing, ShowsTheCountersAndEveryPositionOfAFixtureBase)
{
    fixture::TempDir dir;
    write_sample(dir.path());
    fixture::DumpResult dump = fixture::run_dump(dir.path(), {});
    EXPECT_EQ(dump.exit_status, 0);
    EXPECT_EQ(dump.errors, "");
    EXPECT_EQ(dump.output, sample_listing());
}

// Counters of zero with no records agree with each other, so the check finds nothing wrong. There
// is no line for any board.
TEST(DumpListing, AnEmptyBaseHasCountersAndNoMessages)
{
    fixture::TempDir dir;
    fixture::Board().write(dir.path());
    fixture::DumpResult dump = fixture::run_dump(dir.path(), {});
    EXPECT_EQ(dump.exit_status, 0);
    EXPECT_EQ(dump.output,
              "info low_msg=0 high_msg=0 active_total=0\n"
              "records index=0 header=0 to_index=0 text_blocks=0\n");
    EXPECT_EQ(fixture::run_dump(dir.path(), {"--check"}).output, "summary: no problems, base consistent\n");
}

TEST(DumpListing, TextShowsLineEndsAndControlBytesVisibly)
{
    fixture::TempDir dir;
    fixture::Board board;
    board.area(2, "Echo");
    fixture::Message m;
    m.board = 2;
    // A kludge, a soft line end, a NUL, a CR LF pair, a backslash, quotes,
    // a high byte, and a last line without CR; over 255 bytes, so two blocks.
    m.text = std::string("\x01MSGID: 2:310/4 1a2b\r") + "Hello \"you\"\x8Dthere\r" +
             std::string("NUL\0here\r\n", 10) + "C:\\MAIL \xE4 " + std::string(230, 'y') + "\r" +
             "last words";
    // The text has 300 characters: 255 fill the first block and 45 go into the second. The piece
    // with the NUL was built with an explicit length of 10, as it would otherwise end at the NUL.
    board.message(m);
    fixture::Message empty;
    empty.board = 2;
    // A text of no characters takes no block, so the listing shows a count of 0 and goes straight
    // to the "end" line.
    empty.text = "";
    board.message(empty);
    board.write(dir.path());

    fixture::DumpResult dump = fixture::run_dump(dir.path(), {"--text"});
    EXPECT_EQ(dump.exit_status, 0);
    // A CR ends a line and is not shown itself. The LF behind it therefore opens the next line as
    // \x0A, and the soft line end \x8D stays inside its line. A backslash is doubled to tell it
    // from an escape, while quotes stay as they are in text lines.
    EXPECT_EQ(dump.output,
              "info low_msg=1 high_msg=2 active_total=2\n"
              "active board=2 count=2 area=\"Echo\"\n"
              "records index=2 header=2 to_index=2 text_blocks=2\n"
              "msg pos=0 number=1 board=2 area=\"Echo\" header=1 header_board=2 attr=0x00 net_attr=0x00 "
              "flags=- date=\"12-23-26\" time=\"14:30\" from=\"Sysop\" to=\"John Doe\" subject=\"Hello\" "
              "blocks=0+2 orig=0:0/0 dest=0:0/0 reply_to=0 next_reply=0\n"
              "text \\x01MSGID: 2:310/4 1a2b\n"
              "text Hello \"you\"\\x8Dthere\n"
              "text NUL\\x00here\n"
              "text \\x0AC:\\\\MAIL \\xE4 " + std::string(230, 'y') + "\n"
              "text last words\n"
              "end pos=0 chars=" + std::to_string(m.text.size()) + " cr_at_end=no\n"
              "msg pos=1 number=2 board=2 area=\"Echo\" header=2 header_board=2 attr=0x00 net_attr=0x00 "
              "flags=- date=\"12-23-26\" time=\"14:30\" from=\"Sysop\" to=\"John Doe\" subject=\"Hello\" "
              "blocks=2+0 orig=0:0/0 dest=0:0/0 reply_to=0 next_reply=0\n"
              "end pos=1 chars=0 cr_at_end=no\n");
}

// A position counts from 0 and a number is what the message carries, so "--message 3" finds the
// deleted message at position 3 and "--number 3" the netmail at position 2.
TEST(DumpListing, BoardAndMessageNarrowTheListing)
{
    fixture::TempDir dir;
    write_sample(dir.path());
    struct Case {
        std::vector<std::string> arguments;
        // Positions expected in the listing, in rising order; empty when no message matches.
        std::vector<int> positions;
    };
    // Options of different kinds narrow each other: position 2 is on board 1, so together with
    // board 5 nothing is left. That is an empty listing with status 0, not an error. Names of
    // boards match in any case, and a number may have a # before it.
    const Case cases[] = {
        {{"--board", "5"}, {0, 1, 4}},
        {{"--board=#5"}, {0, 1, 4}},
        {{"--board", "general"}, {0, 1, 4}},
        {{"--board=NETMAIL"}, {2}},
        {{"--board", "7"}, {3}},           // a board without a name, by number
        {{"--board", "Privmail"}, {}},     // named, but empty
        {{"--message", "3"}, {3}},
        {{"--message=0", "--board", "5"}, {0}},
        {{"--message", "2", "--board", "5"}, {}},
        {{"--board", "1", "--board", "5"}, {0, 1, 4}},  // the last one counts
        {{"--number", "3"}, {2}},
        {{"--number=4"}, {3}},                           // deleted: only its header has the number
        {{"--number", "5", "--board", "general"}, {4}},
        {{"--number", "5", "--board", "1"}, {}},
        {{"--number", "5", "--message", "4"}, {4}},
    };
    for (const Case& c : cases) {
        // The counters describe the whole base and stay the same however narrow the listing is.
        std::string expected = SAMPLE_COUNTERS;
        for (int p : c.positions)
            expected += SAMPLE_MESSAGES[p];
        std::string what;
        for (const std::string& a : c.arguments)
            what += a + " ";
        fixture::DumpResult dump = fixture::run_dump(dir.path(), c.arguments);
        EXPECT_EQ(dump.exit_status, 0) << what;
        EXPECT_EQ(dump.output, expected) << what;
    }

    // A number that two positions carry, in the index of one and the header of the other.
    patch_s16(dir / "MSGIDX.BBS", 3 * 4, 2);
    // Number 2 now stands in the header of position 0, in both records of position 1 and in the
    // index record of position 4. Any one of the two places is enough for a match.
    patch_s16(dir / "MSGHDR.BBS", 187 * 0, 2);
    std::string both = fixture::run_dump(dir.path(), {"--number", "2"}).output;
    EXPECT_NE(both.find("\nmsg pos=0 number=1 board=5 area=\"General\" header=2 "), std::string::npos) << both;
    EXPECT_NE(both.find("\nmsg pos=1 number=2 "), std::string::npos) << both;
    EXPECT_NE(both.find("\nmsg pos=4 number=2 board=5 area=\"General\" header=5 "), std::string::npos) << both;
    // Four lines of counters and three of messages, so no other position was listed.
    EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 4 + 3) << both;

    std::string with_text = fixture::run_dump(dir.path(), {"--text", "--message", "1"}).output;
    // Position 1 was not touched by the two patches, so its line is still that of the sample.
    EXPECT_EQ(with_text, SAMPLE_COUNTERS + SAMPLE_MESSAGES[1] + "text Dear Maria,\n" + "text " +
                             std::string(250, 'x') + " and more\n" +
                             "end pos=1 chars=272 cr_at_end=yes\n");
}

// Places several kinds of damage in one base. The listing must still end with status 0 and report
// the damage beside the message it belongs to, with values cut to what the record or file really
// holds.
TEST(DumpListing, DamagedRecordsAreShownAndReportedWithoutReadingOutsideThem)
{
    fixture::TempDir dir;
    write_sample(dir.path());
    fs::path headers = dir / "MSGHDR.BBS";
    // The listing reads the full 35 bytes of the field: 8 characters of "John Doe" and 27 zero
    // bytes, shown as \x00.
    patch(headers, 187 * 0 + 42, {40});            // to_name length byte above 35
    patch(headers, 187 * 1 + 114, {200});          // subject length byte 200: reads empty
    patch(headers, 187 * 2 + 26, {201});           // header board above 200
    // The time field holds 5 characters, so "14:30" still reads in full.
    patch(headers, 187 * 4 + 27, {9});             // post_time length byte above 5
    patch_s16(headers, 187 * 4 + 8, 5);            // start block 5 ...
    // Blocks 5, 6 and 7 are claimed while the file has blocks 0 to 5. The text is read from block
    // 5 alone, which is enough to show it in full.
    patch_s16(headers, 187 * 4 + 10, 3);           // ... and 3 blocks, 2 of them beyond the end
    // Takes position 1 off board 5, so the listing for that board below has positions 0 and 4
    // only.
    patch(dir / "MSGIDX.BBS", 3 * 1 + 2, {0});     // index board 0
    grow(dir / "MSGIDX.BBS", 2);
    // Less than a block of 256 bytes, so the count of text blocks stays 6 and the rest is reported
    // as trailing bytes. The same holds for the 2 bytes added to the index, whose records have 3.
    grow(dir / "MSGTXT.BBS", 100);
    // Taken after the damage, for the comparison at the end of the test.
    std::map<std::string, std::string> before = snapshot(dir.path());

    fixture::DumpResult dump = fixture::run_dump(dir.path(), {"--text", "--board", "5"});
    EXPECT_EQ(dump.exit_status, 0);
    EXPECT_EQ(dump.errors, "");
    // File damage comes after the counters and before the messages; damage to a record comes right
    // behind its message line and before its text.
    EXPECT_EQ(dump.output,
              SAMPLE_COUNTERS +
              "damage file=MSGIDX.BBS trailing_bytes=2\n"
              "damage file=MSGTXT.BBS trailing_bytes=100\n"
              "msg pos=0 number=1 board=5 area=\"General\" header=1 header_board=5 attr=0x00 "
              "net_attr=0x00 flags=- date=\"12-23-26\" time=\"14:30\" from=\"Sysop\" "
              "to=\"John Doe" + repeated("\\x00", 27) + "\" subject=\"Hello\" blocks=0+1"
              " orig=0:0/0 dest=0:0/0 reply_to=0 next_reply=2\n"
              "damage pos=0 field=to length_byte=40 capacity=35\n"
              "text Hello John.\n"
              "end pos=0 chars=12 cr_at_end=yes\n"
              "msg pos=4 number=5 board=5 area=\"General\" header=5 header_board=5 attr=0x80 "
              "net_attr=0x00 flags=forwarded date=\"12-23-26\" time=\"14:30\" "
              "from=\"Anna Berger\" to=\"John Doe\" subject=\"Forwarded once\" blocks=5+3"
              " orig=0:0/0 dest=0:0/0 reply_to=0 next_reply=0\n"
              "damage pos=4 field=time length_byte=9 capacity=5\n"
              "damage pos=4 field=blocks start=5 count=3 text_blocks=6\n"
              "text Hello John.\n"
              "end pos=4 chars=12 cr_at_end=yes\n");

    // Position 1 is now on board 0 and position 2's header on board 201.
    std::string rest = fixture::run_dump(dir.path(), {"--message", "1"}).output;
    // No area is shown for board 0. The board in the header is still 5, as the two are read from
    // separate files.
    EXPECT_NE(rest.find("msg pos=1 number=2 board=0 header=2 header_board=5 attr=0x08 net_attr=0x00 "
                        "flags=private date=\"12-24-26\" time=\"09:05\" from=\"John Doe\" "
                        "to=\"Maria Schulz\" subject=\"\" blocks=1+2 orig=0:0/0 dest=0:0/0 reply_to=1 next_reply=0\n"
                        "damage pos=1 field=board value=0\n"
                        "damage pos=1 field=subject length_byte=200 capacity=72\n"),
              std::string::npos)
        << rest;
    // The index still has this message on board 1; the bad board is in the header, so the damage
    // is reported for that field.
    rest = fixture::run_dump(dir.path(), {"--message", "2"}).output;
    EXPECT_NE(rest.find("header_board=201 "), std::string::npos) << rest;
    EXPECT_NE(rest.find("\ndamage pos=2 field=header_board value=201\n"), std::string::npos) << rest;

    // The check reports the damage that its rules cover; nothing was written.
    EXPECT_EQ(fixture::run_dump(dir.path(), {"--check"}).exit_status, 1);
    // Neither the listings nor the check may change a file, not even to repair what they report.
    EXPECT_EQ(snapshot(dir.path()), before);
}

// The position is what joins the records of the files. One that is absent from a file is shown
// with what the others have, first without its index record and then without its header.
TEST(DumpListing, PositionsMissingFromOneFileAreMarked)
{
    fixture::TempDir dir;
    write_sample(dir.path());
    // Keeps four index records, so position 4 is left with a header and an addressee record.
    resize(dir / "MSGIDX.BBS", 3 * 4);
    fixture::DumpResult dump = fixture::run_dump(dir.path(), {"--message", "4"});
    EXPECT_EQ(dump.exit_status, 0);
    // From " header=" on, the line is the same as for the intact base, since that part comes from
    // the header.
    std::string kept = SAMPLE_MESSAGES[4];
    EXPECT_EQ(dump.output,
              "info low_msg=1 high_msg=5 active_total=4\n"
              "active board=1 count=1 area=\"Netmail\"\n"
              "active board=5 count=3 area=\"General\"\n"
              "records index=4 header=5 to_index=5 text_blocks=6\n"
              "msg pos=4 number=missing board=missing" + kept.substr(kept.find(" header=")));

    // Keeps the headers of positions 0 and 1. Positions 2 and 3 then have index records alone, and
    // position 4, which has neither, is not listed.
    resize(dir / "MSGHDR.BBS", 187 * 2);
    dump = fixture::run_dump(dir.path(), {"--text"});
    EXPECT_EQ(dump.exit_status, 0);
    std::size_t at = dump.output.find("msg pos=2 ");
    ASSERT_NE(at, std::string::npos) << dump.output;
    // No text follows although --text was given, because the header is where the start and the
    // count of the blocks stand.
    EXPECT_EQ(dump.output.substr(at),
              "msg pos=2 number=3 board=1 area=\"Netmail\" header=missing\n"
              "msg pos=3 number=-1 board=7 header=missing\n");
}

// The three runs at the end reach the same base from the current directory, by an argument, and by
// an argument behind "--".
TEST(DumpListing, FileNamesAreFoundWithoutRegardToCaseAndInAGivenDirectory)
{
    fixture::TempDir dir;
    fs::path board = dir / "board";
    write_sample(board);
    for (const char* name : BASE_FILES) {
        std::string lower = name;
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF.
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fs::rename(board / name, board / lower);
    }
    EXPECT_EQ(fixture::run_dump(board, {}).output, sample_listing());
    EXPECT_EQ(fixture::run_dump(dir.path(), {"board"}).output, sample_listing());
    EXPECT_EQ(fixture::run_dump(dir.path(), {"--check", "--", "board"}).exit_status, 0);
}

// One line on standard error, nothing on standard output, status 2.
void expect_trouble(const fixture::DumpResult& dump, const std::string& line, const std::string& what)
{
    // The whole error output is compared, so a second line fails as well. Standard output must
    // stay empty, which means that no part of a listing may appear before the error.
    EXPECT_EQ(dump.exit_status, 2) << what;
    EXPECT_EQ(dump.output, "") << what;
    EXPECT_EQ(dump.errors, "veldorin-dump: " + line + "\n") << what;
}

TEST(DumpErrors, AMissingOrShortFileIsOneLineAndStatusTwo)
{
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> damage;
        std::vector<std::string> arguments;
        std::string line;
    };
    // DIR: the board directory.
    const auto missing = [](const std::string& name) {
        return "DIR/" + name + ": file is missing (looked for " + name + " in any case in DIR)";
    };
    const Case cases[] = {
        {"no MSGINFO.BBS", [](const fs::path& d) { fs::remove(d / "MSGINFO.BBS"); }, {},
         missing("MSGINFO.BBS")},
        {"no MSGIDX.BBS", [](const fs::path& d) { fs::remove(d / "MSGIDX.BBS"); }, {"--check"},
         missing("MSGIDX.BBS")},
        {"no MSGHDR.BBS", [](const fs::path& d) { fs::remove(d / "MSGHDR.BBS"); }, {"--check"},
         missing("MSGHDR.BBS")},
        {"no MSGTOIDX.BBS", [](const fs::path& d) { fs::remove(d / "MSGTOIDX.BBS"); }, {},
         missing("MSGTOIDX.BBS")},
        {"no MSGTXT.BBS", [](const fs::path& d) { fs::remove(d / "MSGTXT.BBS"); }, {"--text"},
         missing("MSGTXT.BBS")},
        {"no CONFIG.BBS", [](const fs::path& d) { fs::remove(d / "CONFIG.BBS"); }, {},
         missing("CONFIG.BBS")},
        {"first missing file named", [](const fs::path& d) {
             fs::remove(d / "MSGTXT.BBS");
             fs::remove(d / "MSGHDR.BBS");
         }, {"--check"}, missing("MSGHDR.BBS")},
        {"short MSGINFO.BBS", [](const fs::path& d) { resize(d / "MSGINFO.BBS", 405); }, {"--check"},
         "MSGINFO.BBS: file is too short (405 bytes, its record needs 406)"},
        {"short CONFIG.BBS", [](const fs::path& d) { resize(d / "CONFIG.BBS", 9710); }, {},
         "CONFIG.BBS: file is too short (9710 bytes, needs 9711)"},
        {"CONFIG.BBS of one byte", [](const fs::path& d) { resize(d / "CONFIG.BBS", 1); }, {},
         "CONFIG.BBS: file is too short (1 byte, needs 9711)"},
        {"directory for MSGHDR.BBS", [](const fs::path& d) {
             fs::remove(d / "MSGHDR.BBS");
             fs::create_directory(d / "MSGHDR.BBS");
         }, {}, "MSGHDR.BBS: cannot open file: not a regular file"},
    };
    for (const Case& c : cases) {
        fixture::TempDir dir;
        write_sample(dir.path());
        c.damage(dir.path());
        std::string line = c.line;
        const std::string board = fs::canonical(dir.path()).string();
        for (std::size_t at = line.find("DIR"); at != std::string::npos; at = line.find("DIR", at + board.size()))
            line.replace(at, 3, board);
        expect_trouble(fixture::run_dump(dir.path(), c.arguments), line, c.what);
    }

    // The check needs no board names: it runs without CONFIG.BBS.
    fixture::TempDir dir;
    write_sample(dir.path());
    fs::remove(dir / "CONFIG.BBS");
    EXPECT_EQ(fixture::run_dump(dir.path(), {"--check"}).exit_status, 0);
    expect_trouble(fixture::run_dump(dir.path(), {"nowhere"}), "nowhere: no such directory", "directory");
}

TEST(DumpErrors, WrongUsageIsOneLineAndStatusTwo)
{
    fixture::TempDir dir;
    write_sample(dir.path());
    // Ends the lines about wrong arguments. The last three rows lack it: their arguments are well
    // formed, but name something that this base does not have.
    const std::string hint = " (try 'veldorin-dump --help')";
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    // The rows tell a value that is no number at all ("invalid") from a number out of range ("is
    // not 1 to 200"). Both ends of the range for --number are tested just outside, with 0 and
    // 32768. Position 5 is one too far, since five positions count from 0 to 4.
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'" + hint},
        {{"-x"}, "unknown option '-x'" + hint},
        {{"--check=yes"}, "unknown option '--check=yes'" + hint},
        {{"--board"}, "option '--board' needs a value" + hint},
        {{"--board="}, "invalid --board value ''" + hint},
        {{"--board", "0"}, "board number '0' is not 1 to 200" + hint},
        {{"--board", "#201"}, "board number '#201' is not 1 to 200" + hint},
        {{"--board", "#x"}, "invalid --board value '#x'" + hint},
        {{"--message", "-1"}, "invalid --message value '-1'" + hint},
        {{"--message", "two"}, "invalid --message value 'two'" + hint},
        {{"--check", "--text"}, "--check cannot be combined with --text, --board, --message or --number" + hint},
        {{"--board", "5", "--check"},
         "--check cannot be combined with --text, --board, --message or --number" + hint},
        {{"--number=3", "--check"},
         "--check cannot be combined with --text, --board, --message or --number" + hint},
        {{"--number"}, "option '--number' needs a value" + hint},
        {{"--number", "0"}, "message number '0' is not 1 to 32767" + hint},
        {{"--number", "32768"}, "message number '32768' is not 1 to 32767" + hint},
        {{"--number", "-1"}, "invalid --number value '-1'" + hint},
        {{".", "."}, "too many arguments: '.'" + hint},
        {{"--board", "Nowhere"}, "no board named 'Nowhere' in CONFIG.BBS"},
        {{"--message", "5"}, "no message at position 5 (the base has 5 positions)"},
        {{"--number", "6"}, "no message numbered 6"},
    };
    // The first argument serves as the label, so each row must have at least one.
    for (const Case& c : cases)
        expect_trouble(fixture::run_dump(dir.path(), c.arguments), c.line, c.arguments[0]);
}

TEST(DumpErrors, HelpAndVersionGoToStandardOutput)
{
    fixture::TempDir dir;  // no board at all: neither looks at one
    fixture::DumpResult version = fixture::run_dump(dir.path(), {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.output, fixture::version_lines("veldorin-dump"));
    EXPECT_EQ(version.errors, "");

    for (const char* option : {"--help", "-h"}) {
        fixture::DumpResult help = fixture::run_dump(dir.path(), {"--board", "5", option, "--bogus"});
        EXPECT_EQ(help.exit_status, 0);
        EXPECT_EQ(help.errors, "");
        EXPECT_EQ(help.output.rfind("Usage: veldorin-dump [OPTION]... [DIRECTORY]\n", 0), 0u) << help.output;
        for (const char* word : {"--text", "--board N|NAME", "--message POS", "--number N", "--check", "--version"})
            EXPECT_NE(help.output.find(word), std::string::npos) << word;
    }
    // An error before --help is still an error.
    EXPECT_EQ(fixture::run_dump(dir.path(), {"--bogus", "--help"}).exit_status, 2);
}

// A copy of the sample base, damaged in one way, and the problems and notes the check must list.
struct CheckCase {
    std::string what;
    std::function<void(const fs::path&)> damage;
    std::vector<std::string> problems;
    std::vector<std::string> notes = {};
};

void expect_check_cases(const std::vector<CheckCase>& cases)
{
    for (const CheckCase& c : cases) {
        fixture::TempDir dir;
        write_sample(dir.path());
        c.damage(dir.path());
        std::string expected;
        for (const std::string& p : c.problems)
            expected += "problem: " + p + "\n";
        for (const std::string& n : c.notes)
            expected += "note: " + n + "\n";
        if (c.problems.empty())
            expected += "summary: no problems, base consistent\n";
        else
            expected += "summary: " + std::to_string(c.problems.size()) +
                        (c.problems.size() == 1 ? " problem" : " problems") + ", base inconsistent\n";
        fixture::DumpResult check = fixture::run_dump(dir.path(), {"--check"});
        EXPECT_EQ(check.exit_status, c.problems.empty() ? 0 : 1) << c.what;
        EXPECT_EQ(check.output, expected) << c.what;
        EXPECT_EQ(check.errors, "") << c.what;
    }
}

// Index record and header of one position renumbered together.
void renumber(const fs::path& dir, std::size_t position, std::int16_t number)
{
    // Changing one of the two alone would also bring up the problem of a header number that
    // differs from the index number, and hide what the case is about.
    patch_s16(dir / "MSGIDX.BBS", 3 * position, number);
    patch_s16(dir / "MSGHDR.BBS", 187 * position, number);
}

TEST(DumpCheck, FindsEachKindOfProblemOnADamagedCopy)
{
    expect_check_cases({
        {"untouched", [](const fs::path&) {}, {}},
        {"a header missing", [](const fs::path& d) { resize(d / "MSGHDR.BBS", 187 * 4); },
         {"MSGHDR.BBS holds 4 records, MSGIDX.BBS 5"}},
        {"an addressee record too many", [](const fs::path& d) { grow(d / "MSGTOIDX.BBS", 36); },
         {"MSGTOIDX.BBS holds 6 records, MSGIDX.BBS 5"}},
        {"a part record in MSGIDX.BBS", [](const fs::path& d) { grow(d / "MSGIDX.BBS", 2); },
         {"MSGIDX.BBS ends in a part record of 2 bytes"}},
        {"a part record in MSGHDR.BBS", [](const fs::path& d) { grow(d / "MSGHDR.BBS", 1); },
         {"MSGHDR.BBS ends in a part record of 1 byte"}},
        {"a part record in MSGTOIDX.BBS", [](const fs::path& d) { grow(d / "MSGTOIDX.BBS", 35); },
         {"MSGTOIDX.BBS ends in a part record of 35 bytes"}},
        {"header number", [](const fs::path& d) { patch_s16(d / "MSGHDR.BBS", 187 * 1, 9); },
         {"position 1: header number 9, index number 2"}},
        {"header board", [](const fs::path& d) { patch(d / "MSGHDR.BBS", 187 * 0 + 26, {3}); },
         {"position 0: header board 3, index board 5"}},
        {"a deleted record's header is not compared",
         [](const fs::path& d) { patch_s16(d / "MSGHDR.BBS", 187 * 3, 77); }, {}},
        {"index board 0", [](const fs::path& d) { patch(d / "MSGIDX.BBS", 3 * 4 + 2, {0}); },
         {"position 4: header board 5, index board 0",
          "position 4: live index record on board 0, which has no counter in MSGINFO.BBS",
          "MSGINFO.BBS board_active of board 5 is 3, live index records 2"}},
        {"active_total", [](const fs::path& d) { patch_s16(d / "MSGINFO.BBS", 4, 5); },
         {"MSGINFO.BBS active_total is 5, live index records 4"}},
        {"board_active", [](const fs::path& d) { patch_s16(d / "MSGINFO.BBS", 4 + 2 * 7, 1); },
         {"MSGINFO.BBS board_active of board 7 is 1, live index records 0"}},
        {"a live message deleted in the index only", [](const fs::path& d) {
             patch_s16(d / "MSGIDX.BBS", 3 * 0, -1);
         }, {"MSGINFO.BBS active_total is 4, live index records 3",
             "MSGINFO.BBS board_active of board 5 is 3, live index records 2"}},
        {"high_msg", [](const fs::path& d) { patch_s16(d / "MSGINFO.BBS", 2, 3); },
         {"MSGINFO.BBS high_msg is 3, below live number 5 at position 4"}},
        // The next post would take a number that is not live.
        {"high_msg below 0, nothing live", [](const fs::path& d) {
             for (std::size_t p = 0; p < 5; ++p)
                 patch_s16(d / "MSGIDX.BBS", 3 * p, -1);
             patch_s16(d / "MSGINFO.BBS", 2, -4);
             for (std::size_t counter : {4, 4 + 2 * 1, 4 + 2 * 5})  // active_total, boards 1 and 5
                 patch_s16(d / "MSGINFO.BBS", counter, 0);
         }, {"MSGINFO.BBS high_msg is -4, below 0"}},
        {"a text beyond the end", [](const fs::path& d) { patch_s16(d / "MSGHDR.BBS", 187 * 2 + 8, 6); },
         {"position 2: text blocks 6+1 reach beyond the 6 whole blocks of MSGTXT.BBS"}},
        {"a deleted message's text counts too",
         [](const fs::path& d) { patch_s16(d / "MSGHDR.BBS", 187 * 3 + 10, 3); },
         {"position 3: text blocks 4+3 reach beyond the 6 whole blocks of MSGTXT.BBS"}},
        {"MSGTXT.BBS cut inside a block", [](const fs::path& d) { resize(d / "MSGTXT.BBS", 256 * 6 - 1); },
         {"MSGTXT.BBS holds 1535 bytes, not a whole number of 256-byte blocks",
          "position 4: text blocks 5+1 reach beyond the 5 whole blocks of MSGTXT.BBS"}},
        {"an addressee record differs", [](const fs::path& d) {
             patch(d / "MSGTOIDX.BBS", 36 * 1, to_index_record("Maria Schulze"));
         }, {"position 1: MSGTOIDX.BBS reads \"Maria Schulze\", header to_name \"Maria Schulz\""}},
        {"a live message's addressee record reads Deleted", [](const fs::path& d) {
             patch(d / "MSGTOIDX.BBS", 36 * 0, to_index_record("Deleted"));
         }, {"position 0: MSGTOIDX.BBS reads \"Deleted\", header to_name \"John Doe\""}},
        {"a deleted message's addressee record may keep the name", [](const fs::path& d) {
             patch(d / "MSGTOIDX.BBS", 36 * 3, to_index_record("Old Friend"));
         }, {}},
        {"a deleted message's addressee record reads neither", [](const fs::path& d) {
             patch(d / "MSGTOIDX.BBS", 36 * 3, to_index_record("Somebody"));
         }, {"position 3: MSGTOIDX.BBS reads \"Somebody\", header to_name \"Old Friend\" (deleted message)"}},
        {"length bytes differ where the characters agree", [](const fs::path& d) {
             patch(d / "MSGTOIDX.BBS", 36 * 2, {200});
             patch(d / "MSGHDR.BBS", 187 * 2 + 42, {0});
         }, {"position 2: MSGTOIDX.BBS reads \"\" (length byte 200), header to_name \"\""}},
    });
}

// What other programs that write the base leave in MSGTOIDX.BBS: their
// deletion marker, and a marker for a message its addressee has received.
TEST(DumpCheck, AcceptsTheAddresseeMarkersOfOtherPrograms)
{
    auto marker_at = [](std::size_t position, const std::string& marker) {
        return [=](const fs::path& d) { patch(d / "MSGTOIDX.BBS", 36 * position, to_index_record(marker)); };
    };
    auto received_with = [](const std::string& marker) {
        return [=](const fs::path& d) {
            patch(d / "MSGHDR.BBS", 187 * 0 + 24, {0x10});
            patch(d / "MSGTOIDX.BBS", 36 * 0, to_index_record(marker));
        };
    };
    expect_check_cases({
        {"deleted, \"* Deleted *\"", marker_at(3, "* Deleted *"), {}},
        {"deleted, \"* Received *\"", marker_at(3, "* Received *"), {}},
        // The repair marks such a message deleted in the index too.
        {"deleted in the header only, \"* Deleted *\"", [](const fs::path& d) {
             patch(d / "MSGHDR.BBS", 187 * 4 + 24, {0x01});
             patch(d / "MSGTOIDX.BBS", 36 * 4, to_index_record("* Deleted *"));
         }, {}, {"position 4: index number 5 is live under a header marked deleted (veldorin-repair sets it to -1, "
                 "and the counters count it no more)"}},
        {"received, \"* Received *\"", received_with("* Received *"), {}},
        {"received, \"Deleted\"", received_with("Deleted"),
         {"position 0: MSGTOIDX.BBS reads \"Deleted\", header to_name \"John Doe\""}},
        {"not received, \"* Received *\"", marker_at(0, "* Received *"),
         {"position 0: MSGTOIDX.BBS reads \"* Received *\", header to_name \"John Doe\""}},
        {"live, \"* Deleted *\"", marker_at(1, "* Deleted *"),
         {"position 1: MSGTOIDX.BBS reads \"* Deleted *\", header to_name \"Maria Schulz\""}},
        {"deleted, a marker spelt otherwise", marker_at(3, "*Deleted*"),
         {"position 3: MSGTOIDX.BBS reads \"*Deleted*\", header to_name \"Old Friend\" (deleted message)"}},
        {"deleted, a marker with a longer length byte", [](const fs::path& d) {
             patch(d / "MSGTOIDX.BBS", 36 * 3, to_index_record("* Deleted *"));
             patch(d / "MSGTOIDX.BBS", 36 * 3, {12});
         }, {"position 3: MSGTOIDX.BBS reads \"* Deleted *\\x00\", header to_name \"Old Friend\" (deleted message)"}},
    });
}

// Numbers that readers seeking a message by its number trip over.
TEST(DumpCheck, FindsRepeatedDisorderedAndNegativeNumbers)
{
    expect_check_cases({
        {"a number repeated on one board", [](const fs::path& d) { renumber(d, 4, 2); },
         {"number 2 is live at positions 1, 4"}},
        {"a number repeated on two boards", [](const fs::path& d) { renumber(d, 2, 1); },
         {"number 1 is live at positions 0, 2"}},
        {"a number three times, and out of order", [](const fs::path& d) {
             renumber(d, 2, 1);
             renumber(d, 4, 1);
         }, {"position 4: number 1 on board 5 follows number 2 at position 1",
             "number 1 is live at positions 0, 2, 4"}},
        {"two numbers repeated, each told once, by its first position", [](const fs::path& d) {
             renumber(d, 0, 3);
             renumber(d, 4, 2);
         }, {"position 1: number 2 on board 5 follows number 3 at position 0", "number 3 is live at positions 0, 2",
             "number 2 is live at positions 1, 4"}},
        {"two numbers swapped on a board", [](const fs::path& d) {
             renumber(d, 0, 2);
             renumber(d, 1, 1);
         }, {"position 1: number 1 on board 5 follows number 2 at position 0"}},
        {"each number is held to the one before it on its board", [](const fs::path& d) {
             renumber(d, 0, 4);
             renumber(d, 1, 2);
         }, {"position 1: number 2 on board 5 follows number 4 at position 0"}},
        {"order across boards does not count", [](const fs::path& d) {
             renumber(d, 2, 5);
             renumber(d, 4, 3);
         }, {}},
        {"a deleted number does not count", [](const fs::path& d) { patch_s16(d / "MSGHDR.BBS", 187 * 3, 1); }, {}},
        {"index number -2", [](const fs::path& d) { patch_s16(d / "MSGIDX.BBS", 3 * 3, -2); },
         {"position 3: index number -2 is below -1"}},
        {"index number -32768", [](const fs::path& d) { patch_s16(d / "MSGIDX.BBS", 3 * 3, -32768); },
         {"position 3: index number -32768 is below -1"}},
        {"index number 0", [](const fs::path& d) { patch_s16(d / "MSGIDX.BBS", 3 * 3, 0); }, {}},
        {"low_msg above the lowest live number", [](const fs::path& d) { patch_s16(d / "MSGINFO.BBS", 0, 2); },
         {"MSGINFO.BBS low_msg is 2, above live number 1 at position 0"}},
        {"low_msg 0", [](const fs::path& d) { patch_s16(d / "MSGINFO.BBS", 0, 0); }, {}},
    });
}

// The damage is done in another order than the report lists it. The order comes from the check:
// sizes of files first, then headers, addressee records and the counters.
TEST(DumpCheck, ProblemsOfSeveralKindsComeInAFixedOrder)
{
    fixture::TempDir dir;
    write_sample(dir.path());
    patch_s16(dir / "MSGINFO.BBS", 2, 1);
    patch(dir / "MSGTOIDX.BBS", 36 * 4, to_index_record("Nobody"));
    patch(dir / "MSGHDR.BBS", 187 * 1 + 26, {6});
    // Six blocks are 1536 bytes, so 10 more give 1546. The six whole blocks are still there, so no
    // text reaches beyond the end.
    grow(dir / "MSGTXT.BBS", 10);
    fixture::DumpResult check = fixture::run_dump(dir.path(), {"--check"});
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_EQ(check.output,
              "problem: MSGTXT.BBS holds 1546 bytes, not a whole number of 256-byte blocks\n"
              "problem: position 1: header board 6, index board 5\n"
              "problem: position 4: MSGTOIDX.BBS reads \"Nobody\", header to_name \"John Doe\"\n"
              "problem: MSGINFO.BBS high_msg is 1, below live number 5 at position 4\n"
              "summary: 4 problems, base inconsistent\n");
}

// The export queues: each entry with the number of the message at its
// position; --check notes what is amiss with them without calling the base
// inconsistent, since a full scan finds all the queues would tell.
TEST(DumpQueues, EntriesAreListedAndWhatIsAmissIsNoted)
{
    fixture::TempDir dir;
    write_sample(dir.path());
    // Position 2 is the netmail; 1 is no netmail, 9 is beyond the headers,
    // 2 comes twice, and half an entry ends the file.
    fixture::write_file(dir / "netmail.bbs", std::string("\x02\x00\x01\x00\x09\x00\x02\x00Z", 9));
    // A directory under the name of a queue stands for one that cannot be read. The listing goes
    // on and reports it in one line.
    fs::create_directory(dir / "ECHOMAIL.BBS");

    fixture::DumpResult dump = fixture::run_dump(dir.path(), {});
    EXPECT_EQ(dump.exit_status, 0);
    EXPECT_EQ(dump.errors, "");
    // The entries are 16-bit positions with the low byte first: 2, 1, 9 and 2, and the ninth byte
    // is left over. They are listed in the order of the file with the duplicate kept. A position
    // without a header has "-" for its number. The name is shown in capitals although the file was
    // made in small letters.
    EXPECT_EQ(dump.output, SAMPLE_COUNTERS +
                               "queue file=NETMAIL.BBS entries=4\n"
                               "queued file=NETMAIL.BBS pos=2 number=3\n"
                               "queued file=NETMAIL.BBS pos=1 number=2\n"
                               "queued file=NETMAIL.BBS pos=9 number=-\n"
                               "queued file=NETMAIL.BBS pos=2 number=3\n"
                               "damage file=NETMAIL.BBS trailing_bytes=1\n"
                               "queue file=ECHOMAIL.BBS unreadable=\"not a regular file\"\n" +
                               [] {
                                   // Joins the message lines without the counters, since the queue
                                   // lines stand between the two.
                                   std::string messages;
                                   for (const std::string& line : SAMPLE_MESSAGES)
                                       messages += line;
                                   return messages;
                               }());

    fixture::DumpResult check = fixture::run_dump(dir.path(), {"--check"});
    EXPECT_EQ(check.exit_status, 0);
    // Entries count from 0, so entry 1 is the one for position 1. The duplicate is noted once for
    // the position, with how often it occurs. Notes do not count as problems, so the summary and
    // the status are those of a consistent base.
    EXPECT_EQ(check.output,
              "note: NETMAIL.BBS entry 1 lists position 1, whose header lacks the bit 0x02 of unsent netmail\n"
              "note: NETMAIL.BBS entry 2 lists position 9, beyond the 5 headers of MSGHDR.BBS\n"
              "note: NETMAIL.BBS lists position 2 2 times\n"
              "note: NETMAIL.BBS ends in a part entry of 1 byte\n"
              "note: ECHOMAIL.BBS cannot be read: not a regular file\n"
              "summary: no problems, base consistent\n");
}

// A run that forwards as netmail and deletes, and copies and keeps.
TEST(DumpAfterRun, ShowsTheBaseThatVeldorinLeftAndFindsItConsistent)
{
    fixture::TempDir dir;
    write_sample(dir.path());
    // The first NAME has no disposal word, so its message is deleted after it goes out as netmail;
    // the second is kept. Netmail goes to board 1, the netmail board of the sample.
    fixture::write_file(dir / "RUN.SCR", std::string("DISPLAYLOG NO\n"
                                                     "NAME John Doe, NODE 2:310/7\n"
                                                     "NAME Maria Schulz, BOARD #3, KEEP\n"
                                                     "FROMBOARD #5, NODE BOARD\n"));
    fixture::RunResult run = fixture::run_veldorin(dir.path(), {"RUN.SCR"});
    ASSERT_EQ(run.exit_status, 1) << run.output;
    // The fixture's own check comes first, so the base is judged apart from the program under
    // test.
    fixture::expect_base_consistent(dir.path());

    fixture::DumpResult dump = fixture::run_dump(dir.path(), {});
    EXPECT_EQ(dump.exit_status, 0);
    // The total goes from 4 to 5: one original deleted, a netmail and a copy added. Text blocks go
    // from 6 to 9, one for the netmail and two for the copy. The kept original has 0x80 added to
    // 0x08, and position 4 is unchanged because it was marked before the run. The copy does not
    // take over the link to the message it answers. The new netmail at position 5 is also the one
    // entry in the queue.
    EXPECT_EQ(dump.output,
              "info low_msg=1 high_msg=7 active_total=5\n"
              "active board=1 count=2 area=\"Netmail\"\n"
              "active board=3 count=1 area=\"Privmail\"\n"
              "active board=5 count=2 area=\"General\"\n"
              "records index=7 header=7 to_index=7 text_blocks=9\n"
              "queue file=NETMAIL.BBS entries=1\n"
              "queued file=NETMAIL.BBS pos=5 number=6\n"
              "msg pos=0 number=-1 board=5 area=\"General\" header=1 header_board=5 attr=0x01 "
              "net_attr=0x00 flags=deleted date=\"12-23-26\" time=\"14:30\" from=\"Sysop\" "
              "to=\"John Doe\" subject=\"Hello\" blocks=0+1 orig=0:0/0 dest=0:0/0 reply_to=0 next_reply=2\n"
              "msg pos=1 number=2 board=5 area=\"General\" header=2 header_board=5 attr=0x88 "
              "net_attr=0x00 flags=private,forwarded date=\"12-24-26\" time=\"09:05\" from=\"John Doe\" "
              "to=\"Maria Schulz\" subject=\"Re: Hello\" blocks=1+2 orig=0:0/0 dest=0:0/0 reply_to=1 "
              "next_reply=0\n" +
              SAMPLE_MESSAGES[2] + SAMPLE_MESSAGES[3] + SAMPLE_MESSAGES[4] +
              "msg pos=5 number=6 board=1 area=\"Netmail\" header=6 header_board=1 attr=0x06 "
              "net_attr=0x00 flags=netmail date=\"12-23-26\" time=\"14:30\" from=\"Sysop\" "
              "to=\"John Doe\" subject=\"Hello\" blocks=6+1 orig=2:310/4 dest=2:310/7 reply_to=0 "
              "next_reply=0\n"
              "msg pos=6 number=7 board=3 area=\"Privmail\" header=7 header_board=3 attr=0x08 "
              "net_attr=0x00 flags=private date=\"12-24-26\" time=\"09:05\" from=\"John Doe\" "
              "to=\"Maria Schulz\" subject=\"Re: Hello\" blocks=7+2 orig=0:0/0 dest=0:0/0 reply_to=0 "
              "next_reply=0\n");

    // The check's own words on the same base, and the copy's text with its Moved line.
    EXPECT_EQ(fixture::run_dump(dir.path(), {"--check"}).output, "summary: no problems, base consistent\n");
    std::string copy = fixture::run_dump(dir.path(), {"--text", "--message", "6"}).output;
    // The lines that the run puts before the copied text. They are spelt out here to get their
    // length, 38, so the copy has 38 + 272 = 310 characters and still fits in two blocks.
    std::string moved = "* Moved:     FROM ... AREA GENERAL\r\n\r\n";
    std::size_t at = copy.find("\ntext ");
    ASSERT_NE(at, std::string::npos) << copy;
    // From the first text line to the end of the output. Each LF of the added lines opens the
    // following line as \x0A, so the blank line shows as \x0A alone and the original text begins
    // behind another.
    EXPECT_EQ(copy.substr(at + 1),
              "text * Moved:     FROM ... AREA GENERAL\n"
              "text \\x0A\n"
              "text \\x0ADear Maria,\n"
              "text " + std::string(250, 'x') + " and more\n"
              "end pos=6 chars=" + std::to_string(moved.size() + 272) + " cr_at_end=yes\n");
}

// The second run on the same base ends with status 0, so the first left nothing to forward again.
// The base is checked before the runs and after each, which tells a fault of the generator from
// one of a run.
TEST(DumpAfterRun, TheExampleBoardStaysConsistentOverTwoRuns)
{
    fixture::TempDir dir;
    // The generator gets the directory to fill as its argument. If it fails, the assertion below
    // ends the test, since the runs would have no board to work on.
    fixture::RunResult made = fixture::run_program_at(MAKE_EXAMPLE_BOARD, dir.path(), {dir.path().string()});
    ASSERT_EQ(made.exit_status, 0) << made.errors;
    fixture::expect_base_consistent(dir.path());
    EXPECT_EQ(fixture::run_veldorin(dir.path(), {"EXAMPLE.SCR"}).exit_status, 1);
    fixture::expect_base_consistent(dir.path());
    EXPECT_EQ(fixture::run_veldorin(dir.path(), {"EXAMPLE.SCR"}).exit_status, 0);
    fixture::expect_base_consistent(dir.path());
}

}  // namespace
