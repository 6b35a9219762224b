// The bundled example: the board that tools/make_example_board writes, run
// with example/EXAMPLE.SCR exactly as scripts/demo.sh does it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base_check.h"
#include "board_builder.h"
#include "run_binary.h"

#ifndef MAKE_EXAMPLE_BOARD
#error "MAKE_EXAMPLE_BOARD must name the example board generator"
#endif
#ifndef EXAMPLE_SCRIPT
#error "EXAMPLE_SCRIPT must name example/EXAMPLE.SCR"
#endif

namespace {

using fixture::banner;
using fixture::mask_stamps;

// The rulers hold no line end, because the console log closes them with LF and the ASCII export
// with CR LF.
const std::string PLUS_RULER(79, '+');
const std::string MINUS_RULER(79, '-');
const std::string EQUALS_RULER(79, '=');

// A fresh example board with the script and the EXPORT directory beside it,
// as veldorin-example-board writes it.
void make_example(const fixture::TempDir& dir)
{
    // The directory is both working directory and argument. It has to be fresh, since the
    // generator refuses a directory that already holds something.
    fixture::RunResult made = fixture::run_program_at(MAKE_EXAMPLE_BOARD, dir.path(), {dir.path().string()});
    // ASSERT_ macros return from the enclosing function, so this helper must be void, and a
    // failure here ends the helper but not the calling test.
    ASSERT_EQ(made.exit_status, 0) << made.errors;
    ASSERT_TRUE(std::filesystem::is_directory(dir / "EXPORT"));
    // The generated copy must equal the bundled script, otherwise the expectations below would
    // describe some other script.
    ASSERT_EQ(fixture::read_file(dir / "EXAMPLE.SCR"), fixture::read_file(EXAMPLE_SCRIPT));
}

// A run of the bundled script; the base it leaves must be consistent.
fixture::RunResult run_example(const fixture::TempDir& dir)
{
    // The script name is relative and the run starts inside the board directory, so the EXPORT
    // paths in the script land in this test's own directory.
    fixture::RunResult run = fixture::run_veldorin(dir.path(), {"EXAMPLE.SCR"});
    // Checked before the caller looks at the exit status, so each run is covered, the one that
    // forwards nothing included.
    fixture::expect_base_consistent(dir.path());
    return run;
}

// The result points into base.headers, so the base must outlive it and stay unmodified. It is
// nullptr if no header has the number, which callers assert against before they dereference.
const fixture::Header* header_numbered(const fixture::Base& base, int number)
{
    for (const fixture::Header& h : base.headers)
        if (h.msg_number == number)
            return &h;
    return nullptr;
}

// Relies on headers and texts being parallel, with entry i of both belonging to the same message.
// An empty result can mean an unknown number or an empty text, so callers look up the header
// first.
std::string text_numbered(const fixture::Base& base, int number)
{
    for (std::size_t i = 0; i < base.headers.size(); ++i)
        if (base.headers[i].msg_number == number)
            return base.texts[i];
    return "";
}

// substr clamps at the end of the text, so a text shorter than the start fails the comparison
// instead of throwing, and the failure shows only the part compared.
void expect_starts_with(const std::string& text, const std::string& start)
{
    EXPECT_EQ(text.substr(0, start.size()), start);
}

TEST(ExampleBoard, FirstRunForwardsThirteenMessagesAndLogsEachStep)
{
    fixture::TempDir dir;
    make_example(dir);
    fixture::RunResult run = run_example(dir);
    // Exit status 1 means that something was forwarded; a completed run that forwards nothing
    // gives 0.
    EXPECT_EQ(run.exit_status, 1);
    // Dates and times are masked, so the whole log can be compared exactly. Copies take message
    // numbers too, though their lines do not show them: after netmail 35 the copy of No. 9 becomes
    // 36, so the next netmail is 37. An export alone counts as forwarded (No. 25) but takes no
    // number, while No. 27 gets its line without being counted. The total is 8 + 3 + 2 = 13.
    EXPECT_EQ(mask_stamps(run.output),
              banner() +
              "Process of forwarding mail startet  at   <DATE>   <TIME>\n" +
              PLUS_RULER + "\n"
              "Processing board GENERAL"
              "\nMsg (No. 3) to JOHN DOE from SARAH MILLER"
              "\n  Forwarding as netmail-message No. 34"
              "\n  Appending as ASCII-text to file   EXPORT\\JOHN.TXT"
              "\nMsg (No. 7) to   JOHN   DOE from KLAUS RICHTER"
              "\n  Forwarding as netmail-message No. 35"
              "\n  Appending as ASCII-text to file   EXPORT\\JOHN.TXT"
              "\nMsg (No. 9) to MARIA SCHULZ from SARAH MILLER"
              "\n  Forwarding as message-copy to board Privmail"
              "\nMsg (No. 11) to ANNA BERGER from KLAUS RICHTER"
              "\n  Forwarding as netmail-message No. 37"
              "\nMsg (No. 12) to THOMAS WENDT from MARIA SCHULZ"
              "\n  Forwarding as message-copy to board SYSOP"
              "\n  Appending as ASCII-text to file   EXPORT\\SYSOP.TXT"
              "\nMsg (No. 15) to MARIA SCHULZ from KLAUS RICHTER"
              "\n  Forwarding as message-copy to board Privmail"
              "\nMsg (No. 22) to PETER KOWALSKI from SARAH MILLER"
              "\n  Forwarding as netmail-message No. 40"
              "\n  Appending as ASCII-text to file   EXPORT\\PETER.TXT"
              "\nMsg (No. 30) to MARIA SCHULZ from THOMAS WENDT"
              "\n  Forwarding as message-copy to board Privmail"
              "\n8 messages forwarded\n" +
              MINUS_RULER + "\n"
              "Processing board FIDONET CHAT"
              "\nMsg (No. 10) to PETER KOWALSKI from BERND FISCHER"
              "\n  Forwarding as netmail-message No. 42"
              "\n  Appending as ASCII-text to file   EXPORT\\PETER.TXT"
              "\nMsg (No. 19) to ANNA BERGER from BERND FISCHER"
              "\n  Forwarding as netmail-message No. 43"
              "\nMsg (No. 28) to PETER KOWALSKI from BERND FISCHER"
              "\n  Forwarding as netmail-message No. 44"
              "\n  Appending as ASCII-text to file   EXPORT\\PETER.TXT"
              "\n3 messages forwarded\n" +
              MINUS_RULER + "\n"
              "Processing board Files"
              "\nMsg (No. 20) to THOMAS WENDT from KLAUS RICHTER"
              "\n  Forwarding as message-copy to board SYSOP"
              "\n  Appending as ASCII-text to file   EXPORT\\SYSOP.TXT"
              "\nMsg (No. 25) to JOHN DOE from SARAH MILLER"
              "\n  Appending as ASCII-text to file   EXPORT\\JOHN.TXT"
              "\nMsg (No. 27) to ANNA BERGER from KLAUS RICHTER"
              "\n2 messages forwarded\n" +
              MINUS_RULER + "\n"
              "Total amount of messages being forwarded: 13\n" +
              PLUS_RULER + "\n"
              "Process of forwarding mail finished at   <DATE>   <TIME>\n");
}

TEST(ExampleBoard, SecondRunForwardsNothingAgain)
{
    fixture::TempDir dir;
    make_example(dir);
    ASSERT_EQ(run_example(dir).exit_status, 1);
    // Exports are appended to, so a message forwarded a second time would make these files longer
    // than they are now.
    std::string john = fixture::read_text_file(dir / "EXPORT" / "JOHN.TXT");
    std::string sysop = fixture::read_text_file(dir / "EXPORT" / "SYSOP.TXT");

    // Kept messages carry the forwarded mark and deleted ones are gone, so
    // only the message for Anna on Files, which no action fits, is looked at.
    fixture::RunResult again = run_example(dir);
    // Nothing was forwarded this time, hence 0, even though No. 27 is still listed in the log.
    EXPECT_EQ(again.exit_status, 0);
    EXPECT_EQ(mask_stamps(again.output),
              banner() +
              "Process of forwarding mail startet  at   <DATE>   <TIME>\n" +
              PLUS_RULER + "\n"
              "Processing board GENERAL"
              "\n0 messages forwarded\n" +
              MINUS_RULER + "\n"
              "Processing board FIDONET CHAT"
              "\n0 messages forwarded\n" +
              MINUS_RULER + "\n"
              "Processing board Files"
              "\nMsg (No. 27) to ANNA BERGER from KLAUS RICHTER"
              "\n0 messages forwarded\n" +
              MINUS_RULER + "\n"
              "Total amount of messages being forwarded: 0\n" +
              PLUS_RULER + "\n"
              "Process of forwarding mail finished at   <DATE>   <TIME>\n");
    EXPECT_EQ(fixture::read_text_file(dir / "EXPORT" / "JOHN.TXT"), john);
    EXPECT_EQ(fixture::read_text_file(dir / "EXPORT" / "SYSOP.TXT"), sysop);
}

TEST(ExampleBoard, MessageBaseShowsWhatTheScriptAskedFor)
{
    fixture::TempDir dir;
    make_example(dir);
    // Read before the run, so that the totals below are checked as differences and do not depend
    // on how many messages the example holds.
    fixture::Base before = fixture::read_base(dir.path());
    ASSERT_EQ(run_example(dir).exit_status, 1);
    fixture::Base base = fixture::read_base(dir.path());

    // Twelve messages written, seven netmails and five copies, numbered on
    // from 33; four originals deleted.
    ASSERT_EQ(base.index.size(), before.index.size() + 12);
    // 33 + 12 = 45, the number given to the last copy, that of No. 20 into SYSOP.
    EXPECT_EQ(base.high_msg, 45);
    // Each new message adds one and each deleted original takes one away, a net gain of 8.
    EXPECT_EQ(base.active_total, before.active_total + 12 - 4);
    // Boards are indexed by their number. Board 1 takes the seven netmails, board 3 the two copies
    // for Thomas and board 4 the three for Maria, together the twelve new messages.
    EXPECT_EQ(base.board_active[1], before.board_active[1] + 7);
    EXPECT_EQ(base.board_active[3], before.board_active[3] + 2);
    EXPECT_EQ(base.board_active[4], before.board_active[4] + 3);

    // John keeps his mail (marked), Anna's and Thomas's are deleted; Peter
    // has no word of his own, so KEEPORIGINAL YES keeps his.
    for (int kept : {3, 7, 9, 15, 22, 25, 30, 10, 28}) {
        const fixture::Header* h = header_numbered(base, kept);
        ASSERT_NE(h, nullptr) << kept;
        // Only the 0x80 mark is tested, because a kept message may carry other attribute bits as
        // well.
        EXPECT_EQ(h->msg_attr & 0x80, 0x80) << kept;
    }
    // Deleted messages are looked up by position, as their index entry no longer holds a number.
    // Their records stay in place, so message 11 is still at position 10, and index, header and
    // addressee record must all show the deletion.
    for (std::size_t i : {10u, 11u, 18u, 19u}) {  // messages 11, 12, 19 and 20
        EXPECT_EQ(base.index[i].msg_number, -1) << i;
        EXPECT_EQ(base.headers[i].msg_attr, 0x01) << i;
        EXPECT_EQ(base.to_index[i], "Deleted") << i;
    }
    // 0x88 is the private bit 0x08 plus the forwarded mark 0x80, so marking must not replace the
    // attributes already there.
    EXPECT_EQ(header_numbered(base, 15)->msg_attr, 0x88);  // the private one, kept

    // Netmail to Anna through the point net, and to Peter's point from the
    // board with PRIVATE KILL.
    const fixture::Header* anna = header_numbered(base, 37);
    ASSERT_NE(anna, nullptr);
    EXPECT_EQ(anna->board, 1);
    EXPECT_EQ(anna->dest_zone, 2);
    EXPECT_EQ(anna->dest_net, 31004);
    EXPECT_EQ(anna->dest_node, 2);
    expect_starts_with(text_numbered(base, 37),
                       "* Original:  FROM ... KLAUS RICHTER (2:310/4)\r\n"
                       "* Original:  TO ..... ANNA BERGER (2:310/4.2)\r\n"
                       "* Forwarded: BY ..... VELDORIN v1.0 at 2:310/4\r\n");
    const fixture::Header* peter = header_numbered(base, 42);
    ASSERT_NE(peter, nullptr);
    // Compared as a whole, so a missing or an additional bit fails. The private bit 0x08 is among
    // those set.
    EXPECT_EQ(peter->msg_attr, 0x0E);
    EXPECT_EQ(peter->net_attr, 0x01);
    // Peter's point 3 of 2:310/12 travels in a TOPT kludge, which must come before the lines about
    // the original. The hex escape ends at the T, which is no hex digit.
    expect_starts_with(text_numbered(base, 42),
                       "\x01TOPT 3\r\n"
                       "* Original:  FROM ... BERND FISCHER (2:310/4)\r\n"
                       "* Original:  TO ..... PETER KOWALSKI (2:310/12.3)\r\n");

    // The private message copied into Privmail stays private.
    const fixture::Header* copy = header_numbered(base, 39);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->board, 4);
    // An exact comparison: the copy takes over the private bit but not the 0x80 mark that its
    // original carries after the run.
    EXPECT_EQ(copy->msg_attr, 0x08);
}

TEST(ExampleBoard, AsciiExportDropsKludgesAndRewrapsTheLongParagraph)
{
    fixture::TempDir dir;
    make_example(dir);
    ASSERT_EQ(run_example(dir).exit_status, 1);
    std::string sysop = fixture::read_text_file(dir / "EXPORT" / "SYSOP.TXT");
    // The block for No. 12, the first message exported to this file. Names keep their stored case
    // here, whereas the console log shows them in capitals.
    std::string first_block =
        "\r\n"
        "Date: 03-04-94\r\n"
        "From: Maria Schulz\r\n"
        "To  : Thomas Wendt\r\n"
        "Subj: Upload ratio\r\n" +
        MINUS_RULER + "\r\n"
        "* Moved:     FROM ... AREA GENERAL\r\n"
        "\r\n"
        "Dear Thomas,\r\n"
        "\r\n"
        "I would like to ask you to think again about the upload ratio in the file\r\n"
        "areas. Many of the newer users here do not own anything worth uploading yet,\r\n"
        "and with a ratio of one to ten they can hardly download the programs they need\r\n"
        "to get started. Perhaps a ratio for new users only, or a few free megabytes in\r\n"
        "the first month, would help them more than a strict rule.\r\n"
        "\r\n"
        "Kind regards,\r\n"
        "Maria\r\n"
        "\r\n"
        "\r\n" +
        EQUALS_RULER + "\r\n";
    // Only the start is compared, since the block for No. 20 from board Files follows in the same
    // file.
    expect_starts_with(sysop, first_block);
    EXPECT_NE(sysop.find("* Moved:     FROM ... AREA Files\r\n"), std::string::npos);

    // John's file holds three messages, the addressee as it was stored.
    std::string john = fixture::read_text_file(dir / "EXPORT" / "JOHN.TXT");
    // The stored name begins with two blanks and has three in the middle. The export keeps them,
    // although the message was still matched to John.
    EXPECT_NE(john.find("To  :   john   doe\r\n"), std::string::npos);
    // Kludges begin with the byte 0x01, so none may be left anywhere in the file.
    EXPECT_EQ(john.find('\x01'), std::string::npos);
    std::size_t blocks = 0;
    // Each block ends with one ruler of exactly 79 characters, so a search resumed one character
    // further on cannot match the same ruler twice.
    for (std::size_t at = john.find(EQUALS_RULER); at != std::string::npos;
         at = john.find(EQUALS_RULER, at + 1))
        ++blocks;
    // The blocks come from Nos. 3 and 7 on GENERAL and No. 25 on Files.
    EXPECT_EQ(blocks, 3u);

    // Echomail: the MSGID, PID and PATH kludges go, tear line, origin line
    // and SEEN-BY stay.
    std::string peter = fixture::read_text_file(dir / "EXPORT" / "PETER.TXT");
    std::string echo_block =
        "\r\n"
        "Date: 03-04-94\r\n"
        "From: Bernd Fischer\r\n"
        "To  : Peter Kowalski\r\n"
        "Subj: Re: Point setup\r\n" +
        MINUS_RULER + "\r\n"
        "* Moved:     FROM ... AREA FIDONET CHAT\r\n"
        "\r\n"
        "Hello Peter,\r\n"
        "\r\n"
        "your point needs its own entry in the points list of your boss\r\n"
        "node, and the mailer must answer with the point number. Then\r\n"
        "netmail addressed to you reaches you as point mail.\r\n"
        "\r\n"
        "Bernd\r\n"
        "--- Quill 1.3\r\n"
        " * Origin: The Pit, Essen (2:2401/3)\r\n"
        "SEEN-BY: 2401/3 310/4 310/7 310/12\r\n"
        "\r\n"
        "\r\n" +
        EQUALS_RULER + "\r\n";
    // Searched for anywhere in the file, because the block for No. 22 from GENERAL was appended
    // before this one for No. 10.
    EXPECT_NE(peter.find(echo_block), std::string::npos) << peter;
}

}  // namespace
