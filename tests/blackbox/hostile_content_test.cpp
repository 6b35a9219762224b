// Hostile message content: printf conversions, control bytes, NULs and 0xFF
// in names, subjects, dates, texts, board names, script words and paths are
// data. They are printed and written byte for byte, within the rules that say
// how a name is shown and how an ASCII export cleans a text.
#include <gtest/gtest.h>

#include <filesystem>

#include "base_check.h"
#include "engine_fixture.h"

namespace {

using namespace engine;
using fixture::banner;
using fixture::failure_lines;
using fixture::mask_stamps;

const std::string CONVERSIONS = "%s%n%x%d%%";

std::string ascii_block(const std::string& date, const std::string& from, const std::string& to,
                        const std::string& subject, const std::string& reflowed, const std::string& area)
{
    return "\r\nDate: " + date + "\r\nFrom: " + from + "\r\nTo  : " + to + "\r\nSubj: " + subject + "\r\n" +
           std::string(79, '-') + "\r\n* Moved:     FROM ... AREA " + area + "\r\n\r\n" + reflowed + "\r\n\r\n" +
           std::string(79, '=') + "\r\n";
}

std::string moved_line(const std::string& area)
{
    return "* Moved:     FROM ... AREA " + area + "\r\n\r\n";
}

std::string forwarding_lines(const std::string& from, const std::string& to, const std::string& area)
{
    return "* Original:  FROM ... " + from + " (2:310/4)\r\n* Original:  TO ..... " + to +
           " (2:310/7)\r\n* Forwarded: BY ..... VELDORIN v1.0 at 2:310/4\r\n" + moved_line(area);
}

// The new message at position `position` carries the original's string
// fields (offsets 27 to 186) byte for byte, and its addressee record is its
// to_name field as it stands.
void expect_fields_copied(const fixture::TempDir& dir, const Bytes& original, std::size_t position)
{
    EXPECT_EQ(slice(header_record(dir, position), 27, 187 - 27), slice(original, 27, 187 - 27)) << position;
    EXPECT_EQ(slice(file_bytes(dir, "MSGTOIDX.BBS"), 36 * position, 36), slice(original, 42, 36)) << position;
}

TEST(HostileContent, PrintfConversionsAreDataEverywhere)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.area(5, "%s%n%x%d").area(6, "%n%s Copies");
    fixture::Message m = message_to("John %n%s Doe");
    m.from = CONVERSIONS;
    m.subject = CONVERSIONS + " subject";
    m.date = "%n%s%x";
    m.time = "%n%s";
    m.text = "Text " + CONVERSIONS + " here\r\x01MSGID: %s%n\rEnd %n%%\r";
    board.message(m);
    // A person name and a FILE path made of conversions; the file is created
    // under the path as held.
    prepare(dir, board,
            "NAME John %n%s Doe, NODE 2:310/7 BOARD #6 FILE %s%n%x.txt\nFROMBOARD #5, NODE BOARD FILE\n");
    Bytes original = header_record(dir, 0);

    fixture::RunResult result = run(dir);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("%S%N%X%D",
                                     msg_line(1, "JOHN %N%S DOE", "%S%N%X%D%%") + netmail_line(2) +
                                         copy_line("%N%S COPIES") + ascii_line("%S%N%X.TXT"),
                                     1),
                         1));
    fixture::Base base = fixture::read_base(dir.path());
    ASSERT_EQ(base.headers.size(), 3u);
    EXPECT_EQ(base.texts[1], forwarding_lines("%S%N%X%D%%", "JOHN %N%S DOE", "%S%N%X%D") + m.text);
    EXPECT_EQ(base.texts[2], moved_line("%S%N%X%D") + m.text);
    expect_fields_copied(dir, original, 1);
    expect_fields_copied(dir, original, 2);
    ASSERT_TRUE(std::filesystem::exists(dir / "%S%N%X.TXT"));
    EXPECT_EQ(fixture::read_text_file(dir / "%S%N%X.TXT"),
              ascii_block("%n%s%x", CONVERSIONS, "John %n%s Doe", CONVERSIONS + " subject",
                          "Text " + CONVERSIONS + " here\r\nEnd %n%%\r\n", "%S%N%X%D"));
    fixture::expect_base_consistent(dir.path());
}

TEST(HostileContent, FailureTextsCarryConversionsAsData)
{
    struct Case {
        std::string script;
        std::string failure;
    };
    const Case cases[] = {
        {"NAME John Doe, NODE 2:310/7 %s%n%x\nFROMBOARD #5, NODE\n",
         "Error in script file, line 1 -> command NAME: invalid keyword <%s%n%x>!"},
        {"%s%n%x%d ; a word that is no keyword\n",
         "Error in script file, line 1 -> command %s%n%x%d: unknown!"},
        {"NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE %n%s\n",
         "Error in script file, line 2 -> command FROMBOARD: invalid mode flag <%n%s>!"},
        {"NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE, %x%n%%\n",
         "Error in script file, line 2 -> command FROMBOARD: invalid netmail-msg flag <%x%n%%>!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        fixture::TempDir dir;
        prepare(dir, standard_board(), c.script);
        fixture::RunResult result = run(dir);
        EXPECT_EQ(result.exit_status, 4);
        EXPECT_EQ(mask_stamps(result.output), banner() + failure_lines(c.failure, 4));
    }

    // A script path of conversions: missing, then present.
    fixture::TempDir dir;
    standard_board().message(message_to("John Doe")).write(dir.path());
    fixture::RunResult missing = fixture::run_veldorin(dir.path(), {"%s%n%x.SCR"});
    EXPECT_EQ(missing.exit_status, 4);
    EXPECT_EQ(mask_stamps(missing.output), banner() + failure_lines("Can't open script file <%s%n%x.SCR>!", 4));
    fixture::write_file(dir / "%s%n%x.SCR", std::string("DISPLAYLOG NO\nNAME John Doe, FILE OUT.TXT\n"
                                                        "FROMBOARD #5, FILE\n"));
    fixture::RunResult present = fixture::run_veldorin(dir.path(), {"%s%n%x.SCR"});
    EXPECT_EQ(present.exit_status, 1);
    EXPECT_EQ(present.output, banner());
    fixture::expect_base_consistent(dir.path());

    // The ASCII file's path in a failure text: the file takes no more than
    // 100 further bytes, as on a full disk, and is cut back to what it held
    // (the journal, smaller, fits below the limit).
    fixture::TempDir full;
    prepare(full, standard_board().message(message_to("John Doe")),
            "NAME John Doe, FILE %s%n%x.txt\nFROMBOARD #5, FILE\n");
    const std::string held(5000, 'p');
    fixture::write_file(full / "%S%N%X.TXT", held);
    Snapshot before = snapshot(full);
    fixture::RunResult result;
    {
        FileSizeLimit limit(held.size() + 100);
        result = run(full);
    }
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(mask_stamps(result.output),
              logged_failure("Processing board GENERAL" + msg_line(1, "JOHN DOE", "SYSOP") + ascii_line("%S%N%X.TXT"),
                             "Error writing to ASCII file <%S%N%X.TXT>!", 3));
    EXPECT_EQ(changed_files(before, snapshot(full)), std::vector<std::string>{});
    fixture::expect_base_consistent(full.path());
}

// Every byte from 0x02 to 0xFF except the four the export changes (LF, CR,
// the blank, 0x8D), in lines of 50 bytes that the export does not wrap.
std::vector<std::string> plain_byte_lines()
{
    std::string bytes;
    for (int c = 0x02; c <= 0xFF; ++c)
        if (c != '\n' && c != '\r' && c != ' ' && c != 0x8D)
            bytes += static_cast<char>(c);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size(); at += 50)
        lines.push_back(bytes.substr(at, 50));
    return lines;
}

TEST(HostileContent, TextBytesReachEveryCopyUpToTheFirstNul)
{
    const std::vector<std::string> lines = plain_byte_lines();
    ASSERT_EQ(lines.size(), 5u);
    ASSERT_EQ(lines.back().size(), 50u);
    std::string before_nul;
    std::string exported;
    for (const std::string& line : lines) {
        before_nul += line + "\r";
        exported += line + "\r\n";
    }
    before_nul += "Kludge\x01MSGID: 2:310/4 1\rjoins\r"  // the kludge's own line joins the next one
                  "\x01PID: X 1.0\r"
                  "soft\x8Dline\r"
                  "lf\r\n"
                  "lo\nne\r" +
                  CONVERSIONS + "\r" + "last \x01kludge without its CR";
    exported += "Kludgejoins\r\nsoft line\r\nlf\r\nlone\r\n" + CONVERSIONS + "\r\nlast ";
    // Behind the NUL, in its own block and in the next ones: never read.
    const std::string text = before_nul + std::string(1, '\0') + "after the NUL\r" + std::string(300, 'z') + "\r";
    ASSERT_GT(before_nul.size(), 255u);

    fixture::TempDir dir;
    fixture::Board board = standard_board();
    fixture::Message m = message_to("John Doe");
    m.text = text;
    board.message(m);
    prepare(dir, board, "NAME John Doe, NODE 2:310/7 BOARD #6 FILE OUT.TXT\nFROMBOARD #5, NODE BOARD FILE\n");
    const std::size_t blocks_before = file_bytes(dir, "MSGTXT.BBS").size() / 256;

    fixture::RunResult result = run(dir);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("GENERAL",
                                     msg_line(1, "JOHN DOE", "SYSOP") + netmail_line(2) + copy_line("PRIVMAIL") +
                                         ascii_line("OUT.TXT"),
                                     1),
                         1));
    fixture::Base base = fixture::read_base(dir.path());
    ASSERT_EQ(base.headers.size(), 3u);
    const std::string netmail = forwarding_lines("SYSOP", "JOHN DOE", "GENERAL") + before_nul;
    const std::string copy = moved_line("GENERAL") + before_nul;
    EXPECT_TRUE(base.texts[1] == netmail) << base.texts[1];
    EXPECT_TRUE(base.texts[2] == copy) << base.texts[2];
    // Raw blocks: full blocks of 255 characters, zero behind the counted ones.
    Bytes texts = file_bytes(dir, "MSGTXT.BBS");
    EXPECT_EQ(base.headers[1].start_block, blocks_before);
    EXPECT_TRUE(slice(texts, 256 * blocks_before, 256 * base.headers[1].block_count) == text_blocks(netmail));
    EXPECT_TRUE(slice(texts, 256 * base.headers[2].start_block, 256 * base.headers[2].block_count) ==
                text_blocks(copy));
    EXPECT_EQ(texts.size(), 256 * (blocks_before + base.headers[1].block_count + base.headers[2].block_count));
    EXPECT_TRUE(fixture::read_text_file(dir / "OUT.TXT") ==
                ascii_block(m.date, m.from, m.to, m.subject, exported, "GENERAL"))
        << fixture::read_text_file(dir / "OUT.TXT");
    fixture::expect_base_consistent(dir.path());
}

TEST(HostileContent, ControlBytesNulsAndHighBytesInTheHeaderFields)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    // CP437 u-umlaut (0x81) and Latin-1 u-umlaut (0xFC) are no ASCII letters:
    // they stay as they are in the key and the display name. A NUL ends each
    // string; the bytes behind it stay in the field.
    fixture::Message m = message_to(std::string("j\x81rgen M\xfcller\0hidden", 20));
    m.from = std::string("Sys\x07op\x1b[1m\xff\x80x\0tail", 18);
    m.subject = std::string("Sub\tj\x01" "ect\r\n\0gone", 16);
    m.date = std::string("1\0" "2-23-2", 8);
    m.text = "Hi.\r";
    board.message(m);
    prepare(dir, board,
            "NAME j\x81rgen m\xfcller, NODE 2:310/7 BOARD #6 FILE OUT.TXT\nFROMBOARD #5, NODE BOARD FILE\n");
    Bytes original = header_record(dir, 0);

    fixture::RunResult result = run(dir);
    EXPECT_EQ(result.exit_status, 1);
    const std::string to_shown = "J\x81RGEN M\xfcLLER";
    const std::string from_shown = "SYS\x07OP\x1b[1M\xff\x80X";
    // On the console the control bytes are shown as '?', so that they do not
    // act on the sysop's terminal; the netmail keeps them.
    const std::string from_on_console = "SYS?OP?[1M\xff\x80X";
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("GENERAL",
                                     msg_line(1, to_shown, from_on_console) + netmail_line(2) + copy_line("PRIVMAIL") +
                                         ascii_line("OUT.TXT"),
                                     1),
                         1));
    fixture::Base base = fixture::read_base(dir.path());
    ASSERT_EQ(base.headers.size(), 3u);
    EXPECT_EQ(base.texts[1], forwarding_lines(from_shown, to_shown, "GENERAL") + "Hi.\r");
    EXPECT_EQ(base.texts[2], moved_line("GENERAL") + "Hi.\r");
    expect_fields_copied(dir, original, 1);
    expect_fields_copied(dir, original, 2);
    // The header lines are the stored strings up to their NULs; the cleaning
    // of the text does not touch them.
    EXPECT_EQ(fixture::read_text_file(dir / "OUT.TXT"),
              ascii_block("1", "Sys\x07op\x1b[1m\xff\x80x", "j\x81rgen M\xfcller", "Sub\tj\x01" "ect\r\n", "Hi.\r\n",
                          "GENERAL"));
    fixture::expect_base_consistent(dir.path());
}

}  // namespace
