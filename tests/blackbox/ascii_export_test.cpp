// Blocks appended to ASCII export files: the header lines, the rulers and the
// message text cleaned of kludges and wrapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "engine_fixture.h"

namespace {

using namespace engine;
using fixture::banner;
using fixture::failure_lines;
using fixture::mask_stamps;

// Builds the block a test expects. The message's own text is not used: the caller passes it
// already cleaned and wrapped as `reflowed`. `board` goes in exactly as spelled, because the area
// line reads "GENERAL" after FROMBOARD #5 but "General" where the script wrote that name.
std::string export_block(const fixture::Message& m, const std::string& board, const std::string& reflowed)
{
    return "\r\nDate: " + m.date + "\r\nFrom: " + m.from + "\r\nTo  : " + m.to + "\r\nSubj: " + m.subject +
           "\r\n" + std::string(79, '-') + "\r\n* Moved:     FROM ... AREA " + board + "\r\n\r\n" + reflowed +
           "\r\n\r\n" + std::string(79, '=') + "\r\n";
}

// The text of one export, run through a board of its own.
std::string exported_text(const std::string& text)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    fixture::Message m = message_to("John Doe");
    m.text = text;
    board.message(m);
    prepare(dir, board, "DISPLAYLOG NO\nNAME John Doe, FILE OUT.TXT\nFROMBOARD #5, FILE\n");
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 1) << result.output;
    std::string file = fixture::read_text_file(dir / "OUT.TXT");
    // With an empty text the block is the front part followed directly by the tail, so cutting the
    // tail's 85 bytes (4 + 79 + 2) off the end leaves the header, the ruler, the area line and the
    // blank line below it.
    std::string head = export_block(m, "GENERAL", "");
    std::string tail = "\r\n\r\n" + std::string(79, '=') + "\r\n";
    std::string front = head.substr(0, head.size() - tail.size());
    // The size test has to come first: with a file shorter than the tail, the unsigned subtraction
    // would wrap round and compare() would throw std::out_of_range instead of giving a readable
    // failure.
    if (file.size() < front.size() + tail.size() || file.compare(0, front.size(), front) != 0 ||
        file.compare(file.size() - tail.size(), tail.size(), tail) != 0) {
        // ADD_FAILURE records the failure without leaving the function, so something must still be
        // returned; the whole file lets the caller's comparison show what was written.
        ADD_FAILURE() << "block frame differs: " << file;
        return file;
    }
    // Only the bytes between front and tail are left, so a final CR LF in them comes from the
    // message text and not from the frame.
    return file.substr(front.size(), file.size() - front.size() - tail.size());
}

TEST(AsciiExport, BlockHoldsTheHeaderFieldsAsStored)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    // The odd blanks and mixed case do not keep NAME John Doe from finding the message. The
    // console line shows both names in capitals with their blanks kept, while the file must repeat
    // every field byte for byte.
    fixture::Message m = message_to("  john   doe");
    m.from = "hans  Meier";
    m.subject = "Re:  the Plan ";
    m.date = "01-02-99";
    m.time = "23:59";
    board.message(m);
    prepare(dir, board, "NAME John Doe, FILE OUT.TXT\nFROMBOARD #5, FILE\n");
    fixture::RunResult result = checked_run(dir);
    ASSERT_EQ(result.exit_status, 1);
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("GENERAL", msg_line(1, "  JOHN   DOE", "HANS  MEIER") + ascii_line("OUT.TXT"), 1),
                         1));
    // Three line ends follow "Hello John.": the first is the text's own CR grown to CR LF, the
    // other two belong to the frame.
    EXPECT_EQ(fixture::read_text_file(dir / "OUT.TXT"),
              "\r\nDate: 01-02-99\r\nFrom: hans  Meier\r\nTo  :   john   doe\r\nSubj: Re:  the Plan \r\n" +
                  std::string(79, '-') + "\r\n* Moved:     FROM ... AREA GENERAL\r\n\r\nHello John.\r\n\r\n\r\n" +
                  std::string(79, '=') + "\r\n");
}

TEST(AsciiExport, BlockDoesNotDependOnForwardTextAndIsWrittenWithTheLogOff)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    fixture::Message m = message_to("John Doe");
    board.message(m);
    // The board is given by name here, so the area line repeats the script's spelling "General".
    // DISPLAYLOG NO leaves the banner as the only console output, yet the block must be complete.
    prepare(dir, board, "DISPLAYLOG NO\nFORWARDTEXT NO\nNAME John Doe, FILE OUT.TXT\nFROMBOARD General, FILE\n");
    fixture::RunResult result = checked_run(dir);
    ASSERT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, banner());
    EXPECT_EQ(fixture::read_text_file(dir / "OUT.TXT"), export_block(m, "General", "Hello John.\r\n"));
}

// `text` is the message as stored, `reflowed` what must lie between the header and the closing
// ruler, and `what` names the case in a failure.
struct ReflowCase {
    const char* what;
    std::string text;
    std::string reflowed;
};

std::string run_of(char c, std::size_t n) { return std::string(n, c); }

// Some literals are split behind an escape, as in "\x1b" "c", because a following letter that is a
// hex digit would otherwise be read as part of the escape.
TEST(AsciiExport, TextIsCleanedAndWrapped)
{
    const std::string crlf = "\r\n";
    // The widths at the limit: 78 characters fit; 79 without a blank are written whole but
    // followed by an extra empty line. 200 without a blank are cut into 79, 80 and 41. A break at
    // a blank swallows it, but a blank that is itself the 80th character is no place to break:
    // with 79 letters before it, it starts the next line, and with an earlier blank at 11 the line
    // breaks there. In the soft line end paragraph the first line stops at 77 characters, as "
    // green" would make it 83.
    const ReflowCase cases[] = {
        {"lines ended by CR", "Hello\rWorld\r", "Hello\r\nWorld\r\n"},
        {"lines ended by CR LF", "Hello\r\nWorld\r\n", "Hello\r\nWorld\r\n"},
        {"no final CR", "Hello\rWorld", "Hello\r\nWorld"},
        {"empty text", "", ""},
        {"LF inside a line", "ab\ncd\r", "abcd\r\n"},
        {"kludge line", "\x01MSGID: 2:310/4 1\rHello\r", "Hello\r\n"},
        {"kludge behind text on its line", "Before\x01PID: X 1.0\rAfter\r", "BeforeAfter\r\n"},
        {"kludge without CR at the end", "Hello\r\x01PATH: 310/4", "Hello\r\n"},
        {"SEEN-BY stays", "Text\rSEEN-BY: 310/4 310/7\r", "Text\r\nSEEN-BY: 310/4 310/7\r\n"},
        {"soft line end", "one\x8Dtwo\r", "one two\r\n"},
        {"other control bytes stay", "a\tb\x1b" "c\x7f\r", "a\tb\x1b" "c\x7f\r\n"},
        {"78 characters", run_of('a', 78) + "\r", run_of('a', 78) + crlf},
        {"79 characters without blanks", run_of('a', 79) + "\r", run_of('a', 79) + crlf + crlf},
        {"79 characters with a blank", run_of('a', 40) + " " + run_of('b', 38) + "\r",
         run_of('a', 40) + crlf + run_of('b', 38) + crlf},
        {"100 characters, blank at 60", run_of('a', 59) + " " + run_of('b', 40) + "\r",
         run_of('a', 59) + crlf + run_of('b', 40) + crlf},
        {"200 characters", run_of('a', 200) + "\r", run_of('a', 79) + crlf + run_of('a', 80) + crlf + run_of('a', 41) + crlf},
        {"200 characters, no final CR", run_of('a', 200), run_of('a', 79) + crlf + run_of('a', 80) + crlf + run_of('a', 41)},
        {"80th character a blank, no other", run_of('a', 79) + " " + run_of('b', 10) + "\r",
         run_of('a', 79) + crlf + " " + run_of('b', 10) + crlf},
        {"80th character a blank, an earlier one", run_of('a', 10) + " " + run_of('b', 68) + " " + run_of('c', 5) + "\r",
         run_of('a', 10) + crlf + run_of('b', 68) + " " + run_of('c', 5) + crlf},
        {"soft line ends rewrap a paragraph",
         "The quick brown fox jumps over\x8Dthe lazy dog and keeps running\x8D" "across the wide green\x8D"
         "field until dusk.\r",
         "The quick brown fox jumps over the lazy dog and keeps running across the wide\r\n"
         "green field until dusk.\r\n"},
        {"blanks stay at the ends of lines", "  lead\rtrail  \r", "  lead\r\ntrail  \r\n"},
    };
    // Each case runs on a fresh board, so no export file carries over, and EXPECT_EQ lets the
    // later cases run after one has failed.
    for (const ReflowCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exported_text(c.text), c.reflowed);
    }
}

// The blocks follow the order of the FROMBOARD statements, not that of the messages: board 7 is
// scanned first, so Jane's message 2 comes before John's 1 and 3. Both spellings of the file name
// must lead to the same file.
TEST(AsciiExport, BlocksOfSeveralNamesFollowEachOtherInOneFile)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    fixture::Message john = message_to("John Doe");
    fixture::Message jane = message_to("Jane Roe", 7);
    jane.text = "For Jane.\r";
    fixture::Message john_again = message_to("John Doe");
    john_again.text = "Again.\r";
    board.message(john);
    board.message(jane);
    board.message(john_again);
    board.write(dir.path());
    // The file exists before the run, so its contents must survive at the front and the blocks be
    // appended.
    fixture::write_file(dir / "SHARED.TXT", std::string("earlier contents\r\n"));
    write_script(dir,
                 "NAME John Doe, FILE shared.txt\nNAME Jane Roe, FILE SHARED.TXT\n"
                 "FROMBOARD #7, FILE\nFROMBOARD #5, FILE\n");
    fixture::RunResult result = checked_run(dir);
    ASSERT_EQ(result.exit_status, 1);
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("SYSOP", msg_line(2, "JANE ROE", "SYSOP") + ascii_line("SHARED.TXT"), 1) +
                             board_lines("GENERAL",
                                         msg_line(1, "JOHN DOE", "SYSOP") + ascii_line("SHARED.TXT") +
                                             msg_line(3, "JOHN DOE", "SYSOP") + ascii_line("SHARED.TXT"),
                                         2),
                         3));
    EXPECT_EQ(fixture::read_text_file(dir / "SHARED.TXT"),
              "earlier contents\r\n" + export_block(jane, "SYSOP", "For Jane.\r\n") +
                  export_block(john, "GENERAL", "Hello John.\r\n") + export_block(john_again, "GENERAL", "Again.\r\n"));
}

TEST(AsciiExport, PathIsShownAsHeldAndTheFileLiesWhereItPoints)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    fixture::Message m = message_to("John Doe");
    board.message(m);
    board.write(dir.path());
    // The directory is made in lower case and before the run. The script's path must find it
    // despite the drive letter and the backslash, while the console shows the path in capitals
    // with the drive.
    std::filesystem::create_directory(dir / "mail");
    write_script(dir, "NAME John Doe, FILE C:mail\\john.txt\nFROMBOARD #5, FILE\n");
    fixture::RunResult result = checked_run(dir);
    ASSERT_EQ(result.exit_status, 1) << result.output;
    EXPECT_EQ(mask_stamps(result.output),
              logged_run(board_lines("GENERAL", msg_line(1, "JOHN DOE", "SYSOP") + ascii_line("C:MAIL\\JOHN.TXT"), 1),
                         1));
    // The file name is created in capitals although the script has it in lower case.
    EXPECT_EQ(fixture::read_text_file(dir / "mail" / "JOHN.TXT"), export_block(m, "GENERAL", "Hello John.\r\n"));
}

// A path is used whole, however long: cut short it would name another file
// (here "JOHN-MAI" in the long directory). One the system cannot make is a
// FILE item that cannot be made ready.
TEST(AsciiExport, LongPathIsUsedWholeAndOneTheSystemCannotMakeIsRefused)
{
    {
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        fixture::Message m = message_to("John Doe");
        board.message(m);
        board.write(dir.path());
        const std::string directory = "srv/bbs/out/a-very-long-directory-name-for-the-exports-of-this-board";
        std::filesystem::create_directories(dir / directory);
        const std::string item = "srv\\bbs\\out\\a-very-long-directory-name-for-the-exports-of-this-board\\"
                                 "john-mail-export-file-of-this-month.txt";
        ASSERT_GT(item.size(), 100u);
        write_script(dir, "NAME John Doe, FILE " + item + "\nFROMBOARD #5, FILE\n");
        fixture::RunResult result = checked_run(dir);
        ASSERT_EQ(result.exit_status, 1) << result.output << result.errors;
        std::string held = item;
        for (char& c : held)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        EXPECT_EQ(mask_stamps(result.output),
                  logged_run(board_lines("GENERAL", msg_line(1, "JOHN DOE", "SYSOP") + ascii_line(held), 1), 1));
        std::vector<std::string> made;
        for (const auto& entry : std::filesystem::directory_iterator(dir / directory))
            made.push_back(entry.path().filename().string());
        EXPECT_EQ(made, std::vector<std::string>{"JOHN-MAIL-EXPORT-FILE-OF-THIS-MONTH.TXT"});
        EXPECT_EQ(fixture::read_text_file(dir / directory / "JOHN-MAIL-EXPORT-FILE-OF-THIS-MONTH.TXT"),
                  export_block(m, "GENERAL", "Hello John.\r\n"));
    }

    struct Refused {
        const char* what;
        std::string item;
    };
    std::string too_deep;
    for (int i = 0; i < 40; ++i)
        too_deep += std::string(120, static_cast<char>('A' + i % 26)) + "\\";
    const Refused cases[] = {
        {"a name longer than a directory takes", std::string(300, 'A') + ".TXT"},
        {"a path longer than the system takes", too_deep + "JOHN.TXT"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        board.message(message_to("John Doe"));
        prepare(dir, board, "NAME John Doe, FILE " + c.item + "\nFROMBOARD #5, FILE\n");
        const Snapshot before = snapshot(dir);
        fixture::RunResult result = run(dir);
        EXPECT_EQ(result.exit_status, 4);
        EXPECT_EQ(mask_stamps(result.output),
                  banner() + failure_lines("Error in script file, line 1 -> command NAME: invalid filename!", 4));
        std::string local = c.item;
        std::replace(local.begin(), local.end(), '\\', '/');
        const std::string reason = (std::filesystem::canonical(dir.path()) / local).string() + ": File name too long\n";
        EXPECT_NE(result.errors.find("veldorin: " + reason), std::string::npos) << result.errors;
        EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
    }
}

// The files a run's FILE items made while the script was read are taken
// back, while still empty, when the run ends having changed nothing, so that
// "nothing was changed" is true of the whole directory. A file that was
// there before stays, and so do the files of a run that forwarded a message.
TEST(AsciiExport, FilesMadeForARunThatChangesNothingAreTakenBack)
{
    struct Case {
        const char* what;
        std::function<void(const fixture::TempDir&)> make;
        rlim_t size_limit;
        int level;
        std::string console_text;
        bool made_file_stays;
    };
    const std::string file_only = "DISPLAYLOG NO\nNAME John Doe, FILE OUT.TXT\nFROMBOARD #5, FILE\n";
    // A board whose journal does not fit below a file-size limit of 500
    // bytes: it holds MSGIDX.BBS whole.
    const auto journal_too_big = [file_only](const fixture::TempDir& dir) {
        fixture::Board board = standard_board();
        board.message(message_to("John Doe"));
        for (int i = 0; i < 199; ++i) {
            fixture::Message m = message_to("Someone Else", 7);
            m.text.clear();
            board.message(m);
        }
        prepare(dir, board, file_only);
    };
    const Case cases[] = {
        {"no room for the journal", journal_too_big, 500, 3, "Error when writing to file <VELDORIN.JNL>!", false},
        {"a journal found that stops the run",
         [file_only](const fixture::TempDir& dir) {
             fixture::Board board = standard_board();
             board.message(message_to("John Doe"));
             prepare(dir, board, file_only);
             fixture::write_file(dir / "VELDORIN.JNL", std::string("VLDRJNL1") + std::string(60, '\0'));
         },
         0, 3, "Error when reading file <VELDORIN.JNL>!", false},
        // MSGTXT.BBS padded, so that the journal fits below the limit while
        // the netmail's text does not.
        {"the first message cannot be written",
         [](const fixture::TempDir& dir) {
             fixture::Board board = standard_board();
             board.message(message_to("John Doe"));
             prepare(dir, board, "DISPLAYLOG NO\nNAME John Doe, NODE 2:310/7 FILE OUT.TXT\nFROMBOARD #5, NODE FILE\n");
             std::filesystem::resize_file(dir / "MSGTXT.BBS", 4096);
         },
         4200, 3, "Error when writing to file <MSGTXT.BBS>!", false},
        {"an empty file that was there before",
         [journal_too_big](const fixture::TempDir& dir) {
             journal_too_big(dir);
             create_empty(dir, {"OUT.TXT"});
         },
         500, 3, "Error when writing to file <VELDORIN.JNL>!", true},
        // Jane's message is exported; John's netmail finds no number left.
        {"a failure after a message was forwarded",
         [](const fixture::TempDir& dir) {
             fixture::Board board = standard_board();
             board.message(message_to("Jane Roe"));
             board.message(message_to("John Doe"));
             board.high_msg(32767);
             prepare(dir, board,
                     "DISPLAYLOG NO\nNAME Jane Roe, FILE JANE.TXT\nNAME John Doe, NODE 2:310/7 FILE OUT.TXT\n"
                     "FROMBOARD #5, NODE FILE\n");
         },
         0, 3, EARLY_END, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        c.make(dir);
        const Snapshot before = snapshot(dir);
        fixture::RunResult result;
        {
            std::optional<FileSizeLimit> limit;
            if (c.size_limit > 0)
                limit.emplace(c.size_limit);
            result = run(dir);
        }
        EXPECT_EQ(result.exit_status, c.level);
        EXPECT_EQ(mask_stamps(result.output), banner() + failure_lines(c.console_text, c.level));
        EXPECT_EQ(std::filesystem::exists(dir / "OUT.TXT"), c.made_file_stays);
        if (c.made_file_stays) {
            EXPECT_EQ(std::filesystem::file_size(dir / "OUT.TXT"), 0u);
        }
        const Snapshot after = snapshot(dir);
        if (c.console_text == EARLY_END) {
            EXPECT_EQ(fixture::read_text_file(dir / "JANE.TXT"),
                      export_block(message_to("Jane Roe"), "GENERAL", "Hello John.\r\n"));
        } else if (after.count("VELDORIN.JNL") == 0 && before.count("VELDORIN.JNL") == 0) {
            // Nothing else of the directory changed either.
            EXPECT_EQ(changed_files(before, after), std::vector<std::string>{});
        }
        fixture::expect_base_consistent(dir.path());
    }
}

TEST(AsciiExport, BlockLargerThanAnyTextBufferIsWrittenWhole)
{
    // Every CR of the text grows to CR LF, so 20000 empty lines give a block
    // of more than 40000 bytes.
    std::string text(20000, '\r');
    std::string reflowed;
    for (int i = 0; i < 20000; ++i)
        reflowed += "\r\n";
    // Each CR is an empty line of its own, so nothing is wrapped or joined, and exactly 40000
    // bytes must remain once the frame is cut off.
    EXPECT_EQ(exported_text(text), reflowed);
}

}  // namespace
