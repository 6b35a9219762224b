// Damaged message bases, one damage per row: each run ends with its own text
// and errorlevel or runs through the damage, reads nothing outside a field or
// a file, and leaves the base exactly as consistent as it found it. What the
// dump's check finds is compared before and after every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "base_check.h"
#include "engine_fixture.h"
#include "pack_board.h"

namespace {

using namespace engine;
using fixture::banner;
using fixture::failure_lines;
using fixture::mask_stamps;

using Problems = std::vector<std::string>;

// What `veldorin-dump --check` finds, one entry per problem line.
Problems problems(const fixture::TempDir& dir)
{
    // The dump runs as a separate check on the directory, so what it finds depends on the files
    // alone. Its exit status has to agree with its output, 0 without a problem line and 1 with one
    // or more, and its error output has to stay empty.
    fixture::DumpResult check = fixture::run_dump(dir.path(), {"--check"});
    EXPECT_EQ(check.errors, "");
    Problems found;
    std::istringstream lines(check.output);
    // Lines without the prefix are skipped. The prefix has nine characters, so substr(9) leaves
    // the bare text that the rows compare, such as "position 3: index number -32768 is below -1".
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("problem: ", 0) == 0)
            found.push_back(line.substr(9));
    EXPECT_EQ(check.exit_status, found.empty() ? 0 : 1) << check.output;
    return found;
}

// Every regular file of the directory, read in large pieces: some rows hold
// a MSGTXT.BBS of 16 MiB.
Snapshot files_of(const fixture::TempDir& dir)
{
    Snapshot files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        // symlink_status looks at the entry itself and does not follow a link, so a symbolic link
        // is left out even when it points to a regular file.
        if (entry.symlink_status().type() != std::filesystem::file_type::regular)
            continue;
        // The buffer gets its full size first and is filled by a single read. The gcount check
        // below then reports a file that gave fewer bytes than its size promised, which would
        // otherwise leave zeros at the end of the snapshot.
        Bytes bytes(static_cast<std::size_t>(entry.file_size()));
        std::ifstream in(entry.path(), std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        EXPECT_EQ(static_cast<std::size_t>(in.gcount()), bytes.size()) << entry.path();
        files[entry.path().filename().string()] = std::move(bytes);
    }
    return files;
}

using FileCheck = std::function<void(const fixture::TempDir&, Snapshot&)>;

// One damaged base with what a run on it must produce. run_rows builds the base in a fresh
// directory, runs the program and compares status, console, the check's findings and the files
// against these members.
struct Row {
    std::string what;
    std::function<void(const fixture::TempDir&)> make;  // board, damage and script
    int status;
    std::string console;  // stamps masked
    // What the check finds before the run; none for a base the dump cannot
    // read at all.
    std::optional<Problems> damage;
    // Compared only when damage holds a value. For a base the dump cannot read, this list is
    // ignored and the rows pass an empty one.
    Problems left;  // what it finds after the run
    // Called after the run with the snapshot taken before it. An empty function is allowed and
    // skips the file comparison.
    FileCheck files;
};

// Takes the rows one after the other, each in its own directory. The EXPECT macros do not stop the
// loop, so a mismatch in one row still lets the later rows run, and SCOPED_TRACE adds the row's
// name to a failure message.
void run_rows(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fixture::TempDir dir;
        row.make(dir);
        // An empty list and no value mean different things here: an empty list demands that the
        // check finds nothing, no value leaves the check out before and after the run.
        if (row.damage) {
            EXPECT_EQ(problems(dir), *row.damage) << "before the run";
        }
        // The snapshot comes after make and after the first check and before the run, so the
        // differences a FileCheck sees do not include the building of the board and its damage.
        Snapshot before = files_of(dir);
        fixture::RunResult result = run(dir);
        EXPECT_EQ(result.exit_status, row.status);
        EXPECT_EQ(mask_stamps(result.output), row.console);
        // The snapshot goes in as a modifiable reference because the checks look files up with
        // operator[], which a const map does not offer.
        if (row.files)
            row.files(dir, before);
        if (row.damage) {
            EXPECT_EQ(problems(dir), row.left) << "after the run";
            // Only a base that started without a problem has to pass the full consistency test as
            // well. A damaged one would fail it because of the damage the row put there.
            if (row.damage->empty())
                fixture::expect_base_consistent(dir.path());
        }
    }
}

// The check for runs that must leave no trace: the list of changed files has to be empty. It also
// covers the export files a row created beforehand, so an OUT.TXT that was empty has to be empty
// still.
FileCheck unchanged()
{
    return [](const fixture::TempDir& dir, Snapshot& before) {
        EXPECT_EQ(changed_files(before, files_of(dir)), std::vector<std::string>{});
    };
}

// Changes the letters a to z alone and depends on no locale. Digits, blanks and the hyphen in
// "Doe-Smithfield" stay as they are. It gives the form in which names appear on the console and in
// the forwarding lines.
std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Builds the text expected in an export file. Names go in with the case they have in the header,
// unlike on the console. The reflowed text must bring its own CR LF at the end of a line, and an
// empty one leaves just the line ends around it.
std::string ascii_block(const std::string& date, const std::string& from, const std::string& to,
                        const std::string& subject, const std::string& reflowed,
                        const std::string& area = "GENERAL")
{
    return "\r\nDate: " + date + "\r\nFrom: " + from + "\r\nTo  : " + to + "\r\nSubj: " + subject + "\r\n" +
           std::string(79, '-') + "\r\n* Moved:     FROM ... AREA " + area + "\r\n\r\n" + reflowed + "\r\n\r\n" +
           std::string(79, '=') + "\r\n";
}

// The block of the builder's default message.
std::string hello_block(const std::string& to)
{
    // The stored text ends its line with a single CR, the exported one with CR LF, so "Hello
    // John.\r" in the base is "Hello John.\r\n" here.
    return ascii_block("12-23-26", "Sysop", to, "Hello", "Hello John.\r\n");
}

// The lines a netmail carries in front of the original text. Callers pass upper case names.
// 2:310/7 is the address in the NODE items of the scripts, so a script with another address would
// need other lines. A board copy gets the "* Moved:" line without the three before it.
std::string forwarding_lines(const std::string& from, const std::string& to)
{
    return "* Original:  FROM ... " + from + " (2:310/4)\r\n* Original:  TO ..... " + to +
           " (2:310/7)\r\n* Forwarded: BY ..... VELDORIN v1.0 at 2:310/4\r\n"
           "* Moved:     FROM ... AREA GENERAL\r\n\r\n";
}

// Overwrites bytes in place. Opening for both input and output keeps the existing contents, where
// output alone would empty the file, and it needs the file to exist. The ASSERT leaves this helper
// only; the caller goes on after a failure.
void write_at(const std::filesystem::path& path, std::uintmax_t offset, const Bytes& bytes)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << path;
}

// The message at position 0 was forwarded to an ASCII file alone and deleted;
// every other byte of the base is as it was, MSGTXT.BBS included.
FileCheck first_exported_and_deleted(const std::string& ascii_file, const std::string& block)
{
    // Both strings are captured by value because the returned check runs later, when the arguments
    // may be gone. It starts from the old files and patches the few bytes that deletion changes,
    // so a change to another byte of these files shows up too.
    return [ascii_file, block](const fixture::TempDir& dir, Snapshot& before) {
        Snapshot after = files_of(dir);
        Bytes index = before["MSGIDX.BBS"];
        // The first index record is a 16-bit number followed by a board byte. Deletion sets the
        // number to -1 and leaves the board byte at offset 2 alone.
        put16(index, 0, -1);
        EXPECT_EQ(after["MSGIDX.BBS"], index);
        Bytes info = before["MSGINFO.BBS"];
        // Offset 4 holds the total of active messages. The counter of board n lies at 4 + 2 * n,
        // so board 5 has its counter at 14. Both go down by one, while the rest of the record, the
        // highest message number included, stays.
        put16(info, 4, s16(info, 4) - 1);
        put16(info, 4 + 2 * 5, s16(info, 4 + 2 * 5) - 1);
        EXPECT_EQ(after["MSGINFO.BBS"], info);
        Bytes headers = before["MSGHDR.BBS"];
        // Byte 24 of the 187-byte header is the attribute byte. The expected value is exactly
        // 0x01, and the header's other bytes, names and text position included, survive the
        // deletion.
        headers.at(24) = 0x01;
        EXPECT_EQ(after["MSGHDR.BBS"], headers);
        Bytes to_index = before["MSGTOIDX.BBS"];
        // The addressee record at the front is replaced by the name "Deleted". The header keeps
        // the real addressee, so the two files differ on purpose for a deleted message.
        Bytes deleted = pstr_field("Deleted", 35);
        std::copy(deleted.begin(), deleted.end(), to_index.begin());
        EXPECT_EQ(after["MSGTOIDX.BBS"], to_index);
        EXPECT_TRUE(after["MSGTXT.BBS"] == before["MSGTXT.BBS"]) << "MSGTXT.BBS changed";
        EXPECT_EQ(fixture::read_text_file(dir / ascii_file), block);
    };
}

// Scans board 5 and sends John Doe's message to both places. The netmail needs a new message
// number and room in MSGTXT.BBS, so rows about a failing append use this script.
const std::string JOHN_NETMAIL_AND_FILE = "NAME John Doe, NODE 2:310/7 FILE OUT.TXT\nFROMBOARD #5, NODE FILE\n";
// The same without the netmail. The run then appends nothing to the base, which lets it finish
// even when no block or no message number is free.
const std::string JOHN_FILE = "NAME John Doe, FILE OUT.TXT\nFROMBOARD #5, FILE\n";

// The start of the console text for a run that stops inside the board. It carries no count of
// forwarded messages, since such a run ends before that line.
std::string general(const std::string& engine_lines)
{
    return "Processing board GENERAL" + engine_lines;
}

// Serves runs that scan a single board, so the board's count and the count of the whole run are
// the same number. The count is of messages and not of destinations: one message sent as netmail
// and to a file counts as 1.
std::string completed(const std::string& engine_lines, int forwarded = 1)
{
    return logged_run(board_lines("GENERAL", engine_lines, forwarded), forwarded);
}

// The number is the one in the index record, which starts at 1 in these boards, while the
// positions in the check's texts start at 0: john(4) is the message at position 3.
std::string john(int number) { return msg_line(number, "JOHN DOE", "SYSOP"); }
std::string jane(int number) { return msg_line(number, "JANE ROE", "SYSOP"); }

// ---------------------------------------------------------------------------

// A string field whose length byte is above the field's capacity: 36 to 127
// cut to the capacity, 128 to 255 read as empty, in what is read and in the
// headers written from it. Neighbouring fields hold
// recognisable bytes, so that anything read past the field shows.
struct FieldCase {
    std::string what;
    fixture::Message message;  // to John Doe's board 5, damaged
    std::string script;
    // Upper case, as the console and the netmail's forwarding lines show them. They hold the text
    // left after the length is cut or read as empty.
    std::string to_shown, from_shown;  // the display names
    // In the case stored in the header, since the ASCII export does not change it.
    std::string date, from, to, subject;  // the ASCII header lines
};

Row field_row(const FieldCase& c)
{
    // Builds the row around a board of two messages: the damaged one at position 0 and a decoy at
    // position 1. The netmail the run appends therefore gets number 3 and position 2, which the
    // console line and the file checks below rely on.
    Row row;
    row.what = c.what;
    // The case is captured by value because run_rows calls this function after field_row has
    // returned.
    row.make = [c](const fixture::TempDir& dir) {
        fixture::Board board = standard_board();
        board.message(c.message);
        // The record behind the damaged one, for a subject read past its end.
        fixture::Message behind = message_to("Leak Leak", 7);
        // The decoy is on board 7, which the scripts do not scan. It should not be exported, and
        // its name in the output would mean that a read ran into the next record.
        behind.from = "Leak Leak";
        board.message(behind);
        // JOHN.TXT is made for all the cases, also where the script does not name it, so that the
        // check below can read it and find it empty.
        create_empty(dir, {"OUT.TXT", "JOHN.TXT"});
        prepare(dir, board, c.script);
    };
    row.status = 1;
    row.console = completed(msg_line(1, c.to_shown, c.from_shown) + netmail_line(3) + ascii_line("OUT.TXT"));
    // The check does not count a length byte as a problem. The empty list therefore also demands
    // that the base passes the full consistency test after the run, with the appended netmail in
    // it.
    row.damage = Problems{};
    row.files = [c](const fixture::TempDir& dir, Snapshot& before) {
        fixture::Base base = fixture::read_base(dir.path());
        // An ASSERT because the next line reads texts[2], which would lie outside the vector if
        // the netmail were missing.
        ASSERT_EQ(base.headers.size(), 3u);
        EXPECT_EQ(base.texts[2], forwarding_lines(c.from_shown, c.to_shown) + "Hello John.\r");
        EXPECT_EQ(fixture::read_text_file(dir / "OUT.TXT"),
                  ascii_block(c.date, c.from, c.to, c.subject, "Hello John.\r\n"));
        // Stays empty in the cases where the addressee reads as empty: the entry for John Doe must
        // not take a message just because the bytes of his name are still in the field.
        EXPECT_EQ(fixture::read_text_file(dir / "JOHN.TXT"), "");
        // The netmail carries the string fields' characters byte for byte,
        // but no damaged length byte: one that reads as negative becomes 0,
        // one beyond the capacity the capacity. Its addressee record is its
        // to_name.
        Bytes expected = slice(before["MSGHDR.BBS"], 0, 187);
        // Offset of the length byte and capacity of the five string fields. They follow one
        // another without a gap: 27 + 1 + 5 is 33, 33 + 1 + 8 is 42, then 78 and 114, and 114 + 1
        // + 72 is 187, the record's end.
        for (auto [offset, capacity] : {std::pair{27, 5}, {33, 8}, {42, 35}, {78, 35}, {114, 72}}) {
            unsigned char& length = expected.at(static_cast<std::size_t>(offset));
            // Examples for the addressee with capacity 35: 36 and 127 become 35, 200 becomes 0,
            // and a proper 8 stays 8. The characters behind the length are left alone, even those
            // a length of 0 makes invisible.
            length = length >= 0x80 ? 0 : std::min<unsigned char>(length, static_cast<unsigned char>(capacity));
        }
        Bytes netmail = header_record(dir, 2);
        // The comparison starts at byte 27, where the string fields begin. The bytes before it
        // hold values such as block position and attribute, which a new message does not take
        // over.
        EXPECT_EQ(slice(netmail, 27, 187 - 27), slice(expected, 27, 187 - 27));
        // The netmail is at position 2, so its addressee record starts at byte 72. It has to match
        // header bytes 42 to 77, the length byte included.
        EXPECT_EQ(slice(file_bytes(dir, "MSGTOIDX.BBS"), 2 * 36, 36), slice(netmail, 42, 36));
    };
    return row;
}

// Goes through the addressee, sender, subject and date fields with lengths just above the
// capacity, up to the largest positive signed byte, 127, and from 128 on, where the byte reads as
// negative. For the first group the damaged field is filled to its capacity, so the cut gives a
// known text.
TEST(DamagedBase, StringLengthBytesAboveTheCapacity)
{
    const std::string name35 = "Alexander Maximilian Doe-Smithfield";
    const std::string from35 = "Bartholomew Fitzgerald Higginbottom";
    std::string subject72 = "A subject that fills every one of the seventy-two places of its field";
    // The sentence has 69 characters, so three exclamation marks fill the field.
    subject72.resize(72, '!');
    // A shorter name would leave filler bytes inside the field. Cutting the length to 35 would
    // then take them in, and the expected texts would no longer hold.
    ASSERT_EQ(name35.size(), 35u);
    ASSERT_EQ(from35.size(), 35u);

    std::vector<Row> rows;
    for (unsigned char length : {36, 50, 127}) {
        fixture::Message m = message_to(name35);
        m.from = "Leak From";  // directly behind the addressee field
        // The builder replaces the byte at this offset of the finished header. With length 36 a
        // read that is not cut would take in byte 78, the sender's length byte, and with 50 or 127
        // characters of "Leak From" too.
        m.header_bytes[42] = length;
        // The script names the full 35 characters, so the message is picked only if its addressee
        // is cut to exactly that name.
        rows.push_back(field_row({"to_name length " + std::to_string(length), m,
                                  "NAME " + name35 + ", NODE 2:310/7 FILE OUT.TXT\nFROMBOARD #5, NODE FILE\n",
                                  upper(name35), "LEAK FROM", "12-23-26", "Leak From", name35, "Hello"}));
    }
    for (unsigned char length : {128, 200, 255}) {
        // An empty addressee matches only the entry with the empty name, not John Doe's.
        fixture::Message m = message_to("John Doe");
        m.header_bytes[42] = length;
        // Two entries compete for the message. The one for John Doe would fill JOHN.TXT, the one
        // with the empty name makes the netmail and OUT.TXT, and only the second may act.
        rows.push_back(field_row({"to_name length " + std::to_string(length), m,
                                  "NAME John Doe, FILE JOHN.TXT\nNAME , NODE 2:310/7 FILE OUT.TXT\n"
                                  "FROMBOARD #5, NODE FILE\n",
                                  "", "SYSOP", "12-23-26", "Sysop", "", "Hello"}));
    }
    for (unsigned char length : {36, 127}) {
        fixture::Message m = message_to("John Doe");
        m.from = from35;
        // The subject's length byte is at 114, right after the sender's 35 characters. A sender
        // read with length 36 would end in that byte, 12 for this subject.
        m.subject = "Leak Subject";  // directly behind the sender field
        m.header_bytes[78] = length;
        rows.push_back(field_row({"from_name length " + std::to_string(length), m, JOHN_NETMAIL_AND_FILE,
                                  "JOHN DOE", upper(from35), "12-23-26", from35, "John Doe", "Leak Subject"}));
    }
    // The sender's characters remain in the field but its name is empty: nothing stands for it on
    // the console, in the forwarding line or after "From: ". The addressee still matches, so the
    // message is forwarded as usual.
    for (unsigned char length : {128, 255}) {
        fixture::Message m = message_to("John Doe");
        m.header_bytes[78] = length;
        rows.push_back(field_row({"from_name length " + std::to_string(length), m, JOHN_NETMAIL_AND_FILE,
                                  "JOHN DOE", "", "12-23-26", "", "John Doe", "Hello"}));
    }
    for (unsigned char length : {73, 127}) {
        // The field ends the record; the next record follows in the file.
        fixture::Message m = message_to("John Doe");
        m.subject = subject72;
        // The characters start at byte 115. A length of 73 would reach one byte into the next
        // record, and 127 would reach 55 bytes into it, as 115 + 127 is 242 and the record ends at
        // 187.
        m.header_bytes[114] = length;
        rows.push_back(field_row({"subject length " + std::to_string(length), m, JOHN_NETMAIL_AND_FILE,
                                  "JOHN DOE", "SYSOP", "12-23-26", "Sysop", "John Doe", subject72}));
    }
    for (unsigned char length : {128, 255}) {
        fixture::Message m = message_to("John Doe");
        m.header_bytes[114] = length;
        rows.push_back(field_row({"subject length " + std::to_string(length), m, JOHN_NETMAIL_AND_FILE,
                                  "JOHN DOE", "SYSOP", "12-23-26", "Sysop", "John Doe", ""}));
    }
    for (unsigned char length : {9, 20, 127}) {
        // Behind the date lies the addressee field: its length byte and "John Doe".
        fixture::Message m = message_to("John Doe");
        // The date fills its 8 places, so length 9 would add byte 42, the length byte of the
        // addressee, and 20 would add the name itself.
        m.header_bytes[33] = length;
        rows.push_back(field_row({"post_date length " + std::to_string(length), m, JOHN_NETMAIL_AND_FILE,
                                  "JOHN DOE", "SYSOP", "12-23-26", "Sysop", "John Doe", "Hello"}));
    }
    for (unsigned char length : {128, 255}) {
        fixture::Message m = message_to("John Doe");
        // The date is only shown, not used to pick the message. An empty one leaves the "Date: "
        // line without text and changes nothing else.
        m.header_bytes[33] = length;
        rows.push_back(field_row({"post_date length " + std::to_string(length), m, JOHN_NETMAIL_AND_FILE,
                                  "JOHN DOE", "SYSOP", "", "Sysop", "John Doe", "Hello"}));
    }
    run_rows(rows);
}

// ---------------------------------------------------------------------------

fixture::Board john_board(std::map<std::size_t, unsigned char> damage = {})
{
    // The base of one message: number 1 at position 0 on board 5, with its text in block 0. The
    // damage maps header offsets to bytes. Offsets 8 and 9 are start_block and 10 and 11
    // block_count, low byte first, so {8, 0xFF}, {9, 0xFF} gives 65535.
    fixture::Board board = standard_board();
    fixture::Message m = message_to("John Doe");
    m.header_bytes = std::move(damage);
    board.message(m);
    return board;
}

// MSGTXT.BBS of 65536 blocks, sparse, with the builder's block at the front
// and a real block at the last place a start_block can name.
void make_full_range_text(const fixture::TempDir& dir)
{
    // Growing the file fills it with zeros up to 65536 * 256 = 16777216 bytes. It must happen
    // after prepare has written the base, as the builder's block at the front has to be there
    // already.
    std::filesystem::resize_file(dir / "MSGTXT.BBS", 65536ull * 256);
    // Block 65535 starts at byte 16776960 and its 256 bytes end exactly at the end of the file, so
    // the write must not make the file longer.
    write_at(dir / "MSGTXT.BBS", 65535ull * 256, text_blocks("Text of the last block.\r"));
}

// Texts whose blocks lie outside MSGTXT.BBS stop the run with a read error before anything is
// written for that message. Those at the very edge, the last block and a text of no blocks, are
// still read.
TEST(DamagedBase, TextBlocksOutsideMsgtxt)
{
    const std::string read_error = "Error when reading file <MSGTXT.BBS>!";
    std::vector<Row> rows;

    rows.push_back({"block_count reaching beyond the end",
                    [](const fixture::TempDir& dir) {
                        create_empty(dir, {"OUT.TXT"});
                        // Block 0 is there, blocks 1 and 2 are not. The message line is already on
                        // the console when the text is read, but the netmail line is not, so the
                        // failure comes before the first destination.
                        prepare(dir, john_board({{10, 3}}), JOHN_NETMAIL_AND_FILE);
                    },
                    3, logged_failure(general(john(1)), read_error, 3),
                    Problems{"position 0: text blocks 0+3 reach beyond the 1 whole blocks of MSGTXT.BBS"},
                    {"position 0: text blocks 0+3 reach beyond the 1 whole blocks of MSGTXT.BBS"}, unchanged()});

    // Two messages completed on the first board entry, one kept and one
    // deleted; the third, on the second entry's board, cannot be read.
    rows.push_back(
        {"block_count reaching beyond the end after completed messages",
         [](const fixture::TempDir& dir) {
             fixture::Board board = standard_board();
             board.message(message_to("John Doe"));
             board.message(message_to("Jane Roe"));
             fixture::Message broken = message_to("John Doe", 7);
             // Five blocks, so that the text is out of reach before and after the two appends: 2 +
             // 5 is 7, with 3 blocks at first and 5 later. A count of 3 would end at block 5 and
             // fit once the netmail and the copy are written.
             broken.header_bytes = {{10, 5}};
             board.message(broken);
             create_empty(dir, {"JANE.TXT"});
             prepare(dir, board,
                     "NAME John Doe, NODE 2:310/7 BOARD #6, KEEP\nNAME Jane Roe, FILE JANE.TXT\n"
                     "FROMBOARD #5, NODE BOARD FILE\nFROMBOARD #7, NODE BOARD FILE\n");
         },
         3,
         logged_failure(board_lines("GENERAL",
                                    john(1) + netmail_line(4) + copy_line("PRIVMAIL") + jane(2) +
                                        ascii_line("JANE.TXT"),
                                    2) +
                            "Processing board SYSOP" + john(3),
                        read_error, 3),
         Problems{"position 2: text blocks 2+5 reach beyond the 3 whole blocks of MSGTXT.BBS"},
         {"position 2: text blocks 2+5 reach beyond the 5 whole blocks of MSGTXT.BBS"},
         [](const fixture::TempDir& dir, Snapshot& before) {
             fixture::Base base = fixture::read_base(dir.path());
             ASSERT_EQ(base.index.size(), 5u);
             // The three old messages have the numbers 1 to 3, so the netmail takes 4 on board 1
             // and the copy 5 on board 6. John Doe's entry has KEEP and his record stays live,
             // while Jane Roe's becomes -1 with its board byte kept.
             const std::pair<int, int> index[] = {{1, 5}, {-1, 5}, {3, 7}, {4, 1}, {5, 6}};
             for (std::size_t i = 0; i < 5; ++i) {
                 EXPECT_EQ(base.index[i].msg_number, index[i].first) << i;
                 EXPECT_EQ(base.index[i].board, index[i].second) << i;
             }
             EXPECT_EQ(base.high_msg, 5);
             // Three live messages at first, two appended and one deleted.
             EXPECT_EQ(base.active_total, 4);
             EXPECT_EQ(base.board_active[5], 1);
             EXPECT_EQ(base.board_active[7], 1);
             EXPECT_EQ(base.board_active[1], 1);
             EXPECT_EQ(base.board_active[6], 1);
             // A kept message is marked as well, with 0x80, where the deleted one has 0x01. The
             // message that could not be read gets no mark, as the comparison of its whole header
             // shows.
             EXPECT_EQ(base.headers.at(0).msg_attr, 0x80);
             EXPECT_EQ(base.headers.at(1).msg_attr, 0x01);
             EXPECT_EQ(header_record(dir, 2), slice(before["MSGHDR.BBS"], 2 * 187, 187));
             EXPECT_EQ(base.texts.at(3), forwarding_lines("SYSOP", "JOHN DOE") + "Hello John.\r");
             EXPECT_EQ(base.texts.at(4), "* Moved:     FROM ... AREA GENERAL\r\n\r\nHello John.\r");
             // The netmail and the copy take one block each. The copy does not share the
             // original's block, although the two carry the same message.
             EXPECT_EQ(file_bytes(dir, "MSGTXT.BBS").size(), before["MSGTXT.BBS"].size() + 2 * 256);
             EXPECT_EQ(file_bytes(dir, "MSGTOIDX.BBS").size(), 5u * 36);
             EXPECT_EQ(fixture::read_text_file(dir / "JANE.TXT"), hello_block("Jane Roe"));
         }});

    rows.push_back({"start_block 65535 with one block in a small MSGTXT.BBS",
                    [](const fixture::TempDir& dir) {
                        create_empty(dir, {"OUT.TXT"});
                        // The position is worked out without trouble, 65535 * 256 is 16776960, but
                        // the file ends at byte 256.
                        prepare(dir, john_board({{8, 0xFF}, {9, 0xFF}}), JOHN_NETMAIL_AND_FILE);
                    },
                    3, logged_failure(general(john(1)), read_error, 3),
                    Problems{"position 0: text blocks 65535+1 reach beyond the 1 whole blocks of MSGTXT.BBS"},
                    {"position 0: text blocks 65535+1 reach beyond the 1 whole blocks of MSGTXT.BBS"},
                    unchanged()});

    rows.push_back(
        {"start_block 65535 with no blocks: an empty text",
         [](const fixture::TempDir& dir) {
             create_empty(dir, {"OUT.TXT"});
             // With a count of 0 there is nothing to read, so the wild start does no harm and the
             // message is forwarded. The check still reports it, before and after, since the
             // deleted or copied message does not repair the old header.
             prepare(dir, john_board({{8, 0xFF}, {9, 0xFF}, {10, 0}, {11, 0}}), JOHN_NETMAIL_AND_FILE);
         },
         1, completed(john(1) + netmail_line(2) + ascii_line("OUT.TXT")),
         Problems{"position 0: text blocks 65535+0 reach beyond the 1 whole blocks of MSGTXT.BBS"},
         {"position 0: text blocks 65535+0 reach beyond the 2 whole blocks of MSGTXT.BBS"},
         [](const fixture::TempDir& dir, Snapshot&) {
             fixture::Base base = fixture::read_base(dir.path());
             ASSERT_EQ(base.headers.size(), 2u);
             // The text is the forwarding lines and nothing else. The new header names block 1,
             // the first one behind the builder's block, and does not take over the 65535 of the
             // original.
             EXPECT_EQ(base.texts[1], forwarding_lines("SYSOP", "JOHN DOE"));
             EXPECT_EQ(base.headers[1].start_block, 1);
             EXPECT_EQ(base.headers[1].block_count, 1);
             EXPECT_EQ(fixture::read_text_file(dir / "OUT.TXT"),
                       ascii_block("12-23-26", "Sysop", "John Doe", "Hello", ""));
         }});

    rows.push_back({"start_block 65535 read from a MSGTXT.BBS of 65536 blocks",
                    [](const fixture::TempDir& dir) {
                        create_empty(dir, {"OUT.TXT"});
                        // The file export alone, because a file of 65536 blocks has no room for a
                        // netmail. The next row runs the same base with the netmail added.
                        prepare(dir, john_board({{8, 0xFF}, {9, 0xFF}}), JOHN_FILE);
                        make_full_range_text(dir);
                    },
                    1, completed(john(1) + ascii_line("OUT.TXT")), Problems{}, {},
                    [](const fixture::TempDir& dir, Snapshot& before) {
                        EXPECT_EQ(fixture::read_text_file(dir / "OUT.TXT"),
                                  ascii_block("12-23-26", "Sysop", "John Doe", "Hello",
                                              "Text of the last block.\r\n"));
                        EXPECT_TRUE(files_of(dir)["MSGTXT.BBS"] == before["MSGTXT.BBS"]);
                        EXPECT_EQ(fixture::read_base(dir.path()).index.at(0).msg_number, -1);
                    }});

    rows.push_back({"start_block 65535 read, then no room for the netmail's blocks",
                    [](const fixture::TempDir& dir) {
                        create_empty(dir, {"OUT.TXT"});
                        // The text is read and the netmail announced before the missing room is
                        // found. The original must then stay live and OUT.TXT empty, although the
                        // export to the file would have needed no room in the base.
                        prepare(dir, john_board({{8, 0xFF}, {9, 0xFF}}), JOHN_NETMAIL_AND_FILE);
                        make_full_range_text(dir);
                    },
                    3, logged_failure(general(john(1) + netmail_line(2)), "file <MSGTXT.BBS> is too big!", 3),
                    Problems{}, {}, unchanged()});

    // The second block would lie at block 65536: it is not block 0 again.
    rows.push_back({"start_block 65535 with two blocks",
                    [](const fixture::TempDir& dir) {
                        create_empty(dir, {"OUT.TXT"});
                        // In 16 bits 65535 + 1 is 0, and block 0 holds a readable text. A block
                        // number that wrapped would let the run succeed, so the read error shows
                        // that it did not.
                        prepare(dir, john_board({{8, 0xFF}, {9, 0xFF}, {10, 2}}), JOHN_FILE);
                        make_full_range_text(dir);
                    },
                    3, logged_failure(general(john(1)), read_error, 3),
                    Problems{"position 0: text blocks 65535+2 pass block 65535, the last that 16-bit block numbers reach"},
                    {"position 0: text blocks 65535+2 pass block 65535, the last that 16-bit block numbers reach"},
                    unchanged()});
    run_rows(rows);
}

// ---------------------------------------------------------------------------

TEST(DamagedBase, IndexRecordsThatAreNeverScanned)
{
    // Selection goes by number and board of the index record. Damage in a record that is not
    // selected therefore neither stops the run nor gets changed by it.
    std::vector<Row> rows;

    // Live records on boards that no FROMBOARD statement can name (it takes
    // 1 to 200 only), all addressed to John Doe.
    rows.push_back(
        {"index and header boards 0, 201 and 255",
         [](const fixture::TempDir& dir) {
             // Three records on boards without a counter come first, so the one message that is
             // forwarded has number 4 at position 3. Were they scanned too, the console would show
             // three more messages.
             fixture::Board board = standard_board();
             for (std::uint8_t b : {0, 201, 255})
                 board.message(message_to("John Doe", b));
             board.message(message_to("John Doe"));
             create_empty(dir, {"OUT.TXT"});
             prepare(dir, board, JOHN_NETMAIL_AND_FILE);
         },
         1, completed(john(4) + netmail_line(5) + ascii_line("OUT.TXT")),
         Problems{"position 0: live index record on board 0, which has no counter in MSGINFO.BBS",
                  "position 1: live index record on board 201, which has no counter in MSGINFO.BBS",
                  "position 2: live index record on board 255, which has no counter in MSGINFO.BBS"},
         {"position 0: live index record on board 0, which has no counter in MSGINFO.BBS",
          "position 1: live index record on board 201, which has no counter in MSGINFO.BBS",
          "position 2: live index record on board 255, which has no counter in MSGINFO.BBS"},
         [](const fixture::TempDir& dir, Snapshot& before) {
             Bytes index = before["MSGIDX.BBS"];
             // Position 3 starts at byte 9, as an index record has 3 bytes. The record added
             // behind it is number 5, low byte first, on board 1. The three records in front stay
             // byte for byte.
             put16(index, 9, -1);
             index.insert(index.end(), {5, 0, 1});
             EXPECT_EQ(file_bytes(dir, "MSGIDX.BBS"), index);
             EXPECT_EQ(slice(file_bytes(dir, "MSGHDR.BBS"), 0, 3 * 187), slice(before["MSGHDR.BBS"], 0, 3 * 187));
             fixture::Base base = fixture::read_base(dir.path());
             EXPECT_EQ(base.high_msg, 5);
             // One message deleted and one added leave the total where it was.
             EXPECT_EQ(base.active_total, 4);
         }});

    // Only the index record is damaged: the header still says board 5, but
    // the index alone decides.
    for (std::uint8_t b : {0, 201}) {
        const std::string n = std::to_string(b);
        rows.push_back(
            {"index board " + n + " under a header of board 5",
             [b](const fixture::TempDir& dir) {
                 fixture::Board board = standard_board();
                 fixture::Message damaged = message_to("John Doe");
                 // Sets the board in the index record and leaves the header's at 5, which the
                 // check reports as a mismatch of its own.
                 damaged.index_board = b;
                 board.message(damaged);
                 board.message(message_to("John Doe"));
                 create_empty(dir, {"OUT.TXT"});
                 prepare(dir, board, JOHN_NETMAIL_AND_FILE);
             },
             1, completed(john(2) + netmail_line(3) + ascii_line("OUT.TXT")),
             Problems{"position 0: header board 5, index board " + n,
                      "position 0: live index record on board " + n + ", which has no counter in MSGINFO.BBS"},
             {"position 0: header board 5, index board " + n,
              "position 0: live index record on board " + n + ", which has no counter in MSGINFO.BBS"},
             [b](const fixture::TempDir& dir, Snapshot& before) {
                 // Position 0 keeps its number 1 and its board, position 1 is deleted, and the
                 // netmail follows as number 3 on board 1.
                 EXPECT_EQ(file_bytes(dir, "MSGIDX.BBS"), (Bytes{1, 0, b, 0xFF, 0xFF, 5, 3, 0, 1}));
                 EXPECT_EQ(header_record(dir, 0), slice(before["MSGHDR.BBS"], 0, 187));
                 // One block in the file. Both messages are addressed to John Doe, so a second
                 // block would mean that the header's board had been used for the first one.
                 EXPECT_EQ(fixture::read_text_file(dir / "OUT.TXT"), hello_block("John Doe"));
             }});
    }

    // Records numbered 0 and below on the scanned board, addressed to John
    // Doe, whose headers lie beyond the end of MSGHDR.BBS: reading any of
    // them would fail.
    rows.push_back({"message numbers 0, -1 and -32768",
                    [](const fixture::TempDir& dir) {
                        fixture::Board board = standard_board();
                        board.message(message_to("John Doe"));
                        // The check treats 0 and -1 as records that are not live and reports only
                        // -32768, which lies below -1. The run has to skip the three of them
                        // alike.
                        for (std::int16_t number : {0, -1, -32768}) {
                            fixture::Message dead = message_to("John Doe");
                            dead.index_number = number;
                            board.message(dead);
                        }
                        create_empty(dir, {"OUT.TXT"});
                        prepare(dir, board, JOHN_FILE);
                        // Leaves the header of position 0 and cuts away the other three. A skipped
                        // record thus proves itself: reading its header would end the run with
                        // status 3.
                        std::filesystem::resize_file(dir / "MSGHDR.BBS", 187);
                    },
                    1, completed(john(1) + ascii_line("OUT.TXT")),
                    Problems{"MSGHDR.BBS holds 1 record, MSGIDX.BBS 4",
                             "position 3: index number -32768 is below -1"},
                    {"MSGHDR.BBS holds 1 record, MSGIDX.BBS 4", "position 3: index number -32768 is below -1"},
                    first_exported_and_deleted("OUT.TXT", hello_block("John Doe"))});
    run_rows(rows);
}

// ---------------------------------------------------------------------------

TEST(DamagedBase, PartRecordAtTheEndOfMsgidx)
{
    // An index record has 3 bytes, so one or two stray bytes are the two possible part records.
    // Both are tried with and without an append.
    std::vector<Row> rows;
    for (const Bytes& stray : {Bytes{0xEE}, Bytes{0x02, 0x00}}) {
        for (bool append : {false, true}) {
            const std::string part = std::to_string(stray.size()) + (stray.size() == 1 ? " byte" : " bytes");
            Problems left;
            // Without an append the stray bytes stay and are reported again. With one, the new
            // record of 3 bytes covers them and the file ends on a whole record.
            if (!append)
                left.push_back("MSGIDX.BBS ends in a part record of " + part);
            rows.push_back(
                {part + (append ? ", covered by a netmail's record" : ", nothing appended"),
                 [stray, append](const fixture::TempDir& dir) {
                     fixture::Board board = standard_board();
                     board.message(message_to("Someone Else", 7));
                     board.message(message_to("John Doe"));
                     // DISPLAYLOG NO reduces the console to the banner, so the rows differ only in
                     // the bytes of MSGIDX.BBS. The entry with a file appends nothing to the base,
                     // the one with a node does.
                     prepare(dir, board,
                             append ? "DISPLAYLOG NO\nFORWARDTEXT NO\nNAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n"
                                    : "DISPLAYLOG NO\nNAME John Doe, FILE OUT.TXT\nFROMBOARD #5, FILE\n");
                     // The bytes are added after prepare has written the two whole records, which
                     // gives a file of 7 or 8 bytes.
                     Bytes index = file_bytes(dir, "MSGIDX.BBS");
                     index.insert(index.end(), stray.begin(), stray.end());
                     fixture::write_file(dir / "MSGIDX.BBS", index);
                 },
                 1, banner(), Problems{"MSGIDX.BBS ends in a part record of " + part}, left,
                 // Whole records only were loaded: the netmail's record is
                 // the third, written over the stray bytes.
                 [stray, append](const fixture::TempDir& dir, Snapshot&) {
                     Bytes expected = {1, 0, 7, 0xFF, 0xFF, 5};
                     // The netmail's record starts at byte 6, where the stray bytes began, and the
                     // file is then 9 bytes long. Appending at the end of the file would put it at
                     // 7 or 8 and leave it out of step with the 3-byte records.
                     if (append)
                         expected.insert(expected.end(), {3, 0, 1});
                     else
                         expected.insert(expected.end(), stray.begin(), stray.end());
                     EXPECT_EQ(file_bytes(dir, "MSGIDX.BBS"), expected);
                 }});
        }
    }
    run_rows(rows);
}

// ---------------------------------------------------------------------------

TEST(DamagedBase, FilesShorterThanTheirRecords)
{
    std::vector<Row> rows;
    // The counter of board 200 is the last, at bytes 404 and 405, so a whole record has 406 bytes.
    // A size of 405 cuts that counter in half and must fail like an empty file.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{405}}) {
        rows.push_back({"MSGINFO.BBS of " + std::to_string(size) + " bytes",
                        [size](const fixture::TempDir& dir) {
                            create_empty(dir, {"OUT.TXT"});
                            prepare(dir, john_board(), JOHN_NETMAIL_AND_FILE);
                            // The failure comes before the first board is processed, so the
                            // console has the start line but no "Processing board". The dump
                            // cannot read such a base, which is why these rows carry no list of
                            // problems.
                            std::filesystem::resize_file(dir / "MSGINFO.BBS", size);
                        },
                        3,
                        banner() + start_line() + failure_lines("Error when reading from file <MSGINFO.BBS>!", 3),
                        std::nullopt, {}, unchanged()});
    }

    const std::string header_error = "Error when reading file <MSGHDR.BBS>!";
    rows.push_back({"empty MSGHDR.BBS under a selected position",
                    [](const fixture::TempDir& dir) {
                        create_empty(dir, {"OUT.TXT"});
                        // The message is selected without its header, from the other files. The
                        // header is read next and fails, so its message line does not appear.
                        prepare(dir, john_board(), JOHN_FILE);
                        std::filesystem::resize_file(dir / "MSGHDR.BBS", 0);
                    },
                    3, logged_failure("Processing board GENERAL", header_error, 3),
                    Problems{"MSGHDR.BBS holds 0 records, MSGIDX.BBS 1"},
                    {"MSGHDR.BBS holds 0 records, MSGIDX.BBS 1"}, unchanged()});

    // The first message is completed; the second one's header is missing
    // wholly or in part.
    for (std::size_t cut : {std::size_t{187}, std::size_t{187 + 100}}) {
        for (std::uint8_t second_board : {5, 7}) {
            // Board 5 is scanned, so the missing header stops the run with status 3. Board 7 is
            // not, so the header is not asked for and the run completes with status 1. In both
            // cases the first message is already exported and deleted and stays so.
            const bool scanned = second_board == 5;
            Problems damage = {"MSGHDR.BBS holds 1 record, MSGIDX.BBS 2"};
            if (cut != 187)
                damage.push_back("MSGHDR.BBS ends in a part record of 100 bytes");
            rows.push_back(
                {"MSGHDR.BBS of " + std::to_string(cut) + " bytes, the second message on board " +
                     std::to_string(second_board),
                 [cut, second_board](const fixture::TempDir& dir) {
                     fixture::Board board = standard_board();
                     board.message(message_to("John Doe"));
                     board.message(message_to("John Doe", second_board));
                     create_empty(dir, {"OUT.TXT"});
                     prepare(dir, board, JOHN_FILE);
                     std::filesystem::resize_file(dir / "MSGHDR.BBS", cut);
                 },
                 scanned ? 3 : 1,
                 scanned ? logged_failure(general(john(1) + ascii_line("OUT.TXT")), header_error, 3)
                         : completed(john(1) + ascii_line("OUT.TXT")),
                 damage, damage, first_exported_and_deleted("OUT.TXT", hello_block("John Doe"))});
        }
    }
    run_rows(rows);
}

// A base another program cut short while it appended a message, as a full
// disk under a board program leaves it: MSGHDR.BBS ends inside the second
// header, whose index and addressee records were written. The run, the pack
// and the repair each stop and point to the salvage, and the repair cuts
// nothing away; the salvage completes the header, the check then finds the
// base consistent, and the next run forwards both messages.
TEST(DamagedBase, AHeaderAnotherProgramCutShortIsSalvagedAndThenForwarded)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("John Doe"));
    fixture::Message second = message_to("John Doe");
    second.subject = "Cut short";
    board.message(second);
    prepare(dir, board, "NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n");
    std::filesystem::resize_file(dir / "MSGHDR.BBS", 187 + 100);
    const Snapshot before = snapshot(dir);
    const std::string salvage_mends = "veldorin-repair --salvage brings the base back in step";
    const std::string completed_line =
        "position 1: MSGHDR.BBS record cut short after 100 of 187 bytes completed as header number 2 on board 5, "
        "its subject written empty (287 -> 374 bytes)";

    const fixture::RunResult stopped = run(dir);
    EXPECT_EQ(stopped.exit_status, 3);
    EXPECT_EQ(mask_stamps(stopped.output),
              logged_failure(general(john(1) + netmail_line(3)), "File <MSGHDR.BBS> is out of step with <MSGIDX.BBS>!", 3));
    EXPECT_NE(stopped.errors.find("MSGHDR.BBS: is 287 bytes, needs 374 for the 2 records of MSGIDX.BBS; " +
                                  salvage_mends + "\n"),
              std::string::npos)
        << stopped.errors;

    const fixture::RunResult pack = fixture::run_pack(dir.path(), {});
    EXPECT_EQ(pack.exit_status, 3);
    EXPECT_EQ(pack.output, "");
    EXPECT_EQ(pack.errors, "veldorin-pack: the base is not consistent (2 problems), so nothing is packed\n"
                           "veldorin-pack: problem: MSGHDR.BBS holds 1 record, MSGIDX.BBS 2\n"
                           "veldorin-pack: problem: MSGHDR.BBS ends in a part record of 100 bytes\n"
                           "veldorin-pack: MSGHDR.BBS is cut short: " +
                               salvage_mends + "; then run veldorin-pack again\n");

    const fixture::DumpResult repair = fixture::run_repair(dir.path(), {});
    EXPECT_EQ(repair.exit_status, 3);
    EXPECT_EQ(repair.output, "damage: MSGHDR.BBS holds 1 record, MSGIDX.BBS 2\n"
                             "damage: MSGHDR.BBS ends in a part record of 100 bytes\n"
                             "summary: no changes, 2 damages not repairable, base inconsistent\n");
    EXPECT_EQ(repair.errors, "veldorin-repair: MSGHDR.BBS is cut short: veldorin-repair --salvage would make 1 change, "
                             "and the base would be consistent:\n"
                             "veldorin-repair: salvage: " + completed_line + "\n");
    EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});

    const fixture::DumpResult salvage = fixture::run_repair(dir.path(), {"--salvage"});
    EXPECT_EQ(salvage.exit_status, 1);
    EXPECT_EQ(salvage.output, "change: " + completed_line + "\nsummary: 1 change made, base consistent\n");
    EXPECT_EQ(salvage.errors, "");
    fixture::expect_base_consistent(dir.path());
    EXPECT_EQ(fixture::read_base(dir.path()).headers.at(1).subject, "");

    const fixture::RunResult forwarded = checked_run(dir);
    EXPECT_EQ(forwarded.exit_status, 1);
    EXPECT_EQ(mask_stamps(forwarded.output), completed(john(1) + netmail_line(3) + john(2) + netmail_line(4), 2));
}

// ---------------------------------------------------------------------------

// Jane Roe's message at position 0 goes to an ASCII file alone, John Doe's at
// position 1 needs a netmail or a board copy.
void jane_then_john(const fixture::TempDir& dir, const std::string& johns_items, const std::string& modes,
                    std::optional<std::int16_t> high_msg = std::nullopt)
{
    // Jane Roe gets number 1 and John Doe number 2. Her message has to come first: it is completed
    // before his fails, so the rows can show that finished work is kept. Position 0 is also where
    // first_exported_and_deleted looks.
    fixture::Board board = standard_board();
    board.message(message_to("Jane Roe"));
    board.message(message_to("John Doe"));
    // Without a value the builder's own highest number stays in place.
    if (high_msg)
        board.high_msg(*high_msg);
    create_empty(dir, {"JANE.TXT"});
    // The modes must include FILE, or Jane Roe's export would not take place and the run would
    // have no completed message before the failure.
    prepare(dir, board,
            "NAME Jane Roe, FILE JANE.TXT\nNAME John Doe, " + johns_items + "\nFROMBOARD #5, " + modes + "\n");
}

// The size of MSGTXT.BBS matters only when a text is appended. Reading and exporting work with a
// damaged or full file, and a failed append leaves the message it belongs to live and unmarked.
TEST(DamagedBase, MsgtxtOfAnUnusableSize)
{
    const std::string invalid = "file <MSGTXT.BBS> has an invalid size!";
    const std::string too_big = "file <MSGTXT.BBS> is too big!";
    const std::string beyond_block_numbers =
        "MSGTXT.BBS holds 65537 blocks, more than the 65536 that 16-bit block numbers reach";
    std::vector<Row> rows;

    rows.push_back({"1000 bytes at the first append",
                    [](const fixture::TempDir& dir) {
                        prepare(dir, john_board(), "NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n");
                        // 1000 bytes are three whole blocks and 232 bytes more. The message's own
                        // block 0 is whole and can be read, so the run gets as far as the netmail
                        // before the size stops it.
                        std::filesystem::resize_file(dir / "MSGTXT.BBS", 1000);
                    },
                    3, logged_failure(general(john(1) + netmail_line(2)), invalid, 3),
                    Problems{"MSGTXT.BBS holds 1000 bytes, not a whole number of 256-byte blocks"},
                    {"MSGTXT.BBS holds 1000 bytes, not a whole number of 256-byte blocks"}, unchanged()});

    // The netmail had taken number 3 in memory: the number is given back too.
    rows.push_back({"1000 bytes at an append after a completed message",
                    [](const fixture::TempDir& dir) {
                        // Both texts, in blocks 0 and 1, lie within the first 1000 bytes, so John
                        // Doe's is read as well and only the append of his netmail fails.
                        jane_then_john(dir, "NODE 2:310/7", "NODE FILE");
                        std::filesystem::resize_file(dir / "MSGTXT.BBS", 1000);
                    },
                    3,
                    logged_failure(general(jane(1) + ascii_line("JANE.TXT") + john(2) + netmail_line(3)), invalid, 3),
                    Problems{"MSGTXT.BBS holds 1000 bytes, not a whole number of 256-byte blocks"},
                    {"MSGTXT.BBS holds 1000 bytes, not a whole number of 256-byte blocks"},
                    first_exported_and_deleted("JANE.TXT", hello_block("Jane Roe"))});

    rows.push_back({"65536 blocks and a byte: the size is checked first",
                    [](const fixture::TempDir& dir) {
                        prepare(dir, john_board(), "NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n");
                        // 16777217 bytes are both uneven and too many, so two messages would fit.
                        // The expected text is the one for the invalid size.
                        std::filesystem::resize_file(dir / "MSGTXT.BBS", 65536ull * 256 + 1);
                    },
                    3, logged_failure(general(john(1) + netmail_line(2)), invalid, 3),
                    Problems{"MSGTXT.BBS holds 16777217 bytes, not a whole number of 256-byte blocks"},
                    {"MSGTXT.BBS holds 16777217 bytes, not a whole number of 256-byte blocks"}, unchanged()});

    // 65536 blocks are a proper file that happens to be full, and the check reports nothing. One
    // block more is a problem for the check, but an append ends in the same way. These rows use a
    // board copy, the others a netmail.
    for (std::uintmax_t blocks : {65536ull, 65537ull}) {
        rows.push_back({std::to_string(blocks) + " blocks at the first append",
                        [blocks](const fixture::TempDir& dir) {
                            prepare(dir, john_board(), "NAME John Doe, BOARD #6\nFROMBOARD #5, BOARD\n");
                            std::filesystem::resize_file(dir / "MSGTXT.BBS", blocks * 256);
                        },
                        3, logged_failure(general(john(1) + copy_line("PRIVMAIL")), too_big, 3),
                        // More blocks than 16-bit block numbers reach is damage of its own.
                        blocks > 65536 ? Problems{beyond_block_numbers} : Problems{},
                        blocks > 65536 ? Problems{beyond_block_numbers} : Problems{}, unchanged()});
    }

    rows.push_back({"65536 blocks at an append after a completed message",
                    [](const fixture::TempDir& dir) {
                        jane_then_john(dir, "NODE 2:310/7", "NODE FILE");
                        // Jane Roe's export is done although the file is full, since it adds no
                        // block. John Doe's netmail is announced as number 3 and then finds no
                        // room.
                        std::filesystem::resize_file(dir / "MSGTXT.BBS", 65536ull * 256);
                    },
                    3,
                    logged_failure(general(jane(1) + ascii_line("JANE.TXT") + john(2) + netmail_line(3)), too_big, 3),
                    Problems{}, {}, first_exported_and_deleted("JANE.TXT", hello_block("Jane Roe"))});
    run_rows(rows);
}

// ---------------------------------------------------------------------------

TEST(DamagedBase, NoMessageNumberLeft)
{
    std::vector<Row> rows;
    struct Single {
        std::int16_t high_msg;
        const char* items;
        const char* modes;
    };
    for (const Single& c : {Single{32767, "NODE 2:310/7", "NODE"}, Single{32767, "BOARD #6", "BOARD"}}) {
        rows.push_back({"high_msg " + std::to_string(c.high_msg) + " when a " + c.modes + " message is due",
                        [c](const fixture::TempDir& dir) {
                            fixture::Board board = john_board();
                            board.high_msg(c.high_msg);
                            prepare(dir, board,
                                    std::string("NAME John Doe, ") + c.items + "\nFROMBOARD #5, " + c.modes + "\n");
                        },
                        3, logged_failure(general(john(1)), EARLY_END, 3), Problems{}, {}, unchanged()});
    }
    // A high_msg below 0 lies below the live number 1: the new message is
    // numbered above that, and high_msg is in step again.
    for (const Single& c : {Single{-1, "NODE 2:310/7", "NODE"}, Single{-32768, "BOARD #6", "BOARD"}}) {
        const bool netmail = c.modes == std::string("NODE");
        rows.push_back({"high_msg " + std::to_string(c.high_msg) + " when a " + c.modes + " message is due",
                        [c](const fixture::TempDir& dir) {
                            fixture::Board board = john_board();
                            board.high_msg(c.high_msg);
                            prepare(dir, board,
                                    std::string("NAME John Doe, ") + c.items + "\nFROMBOARD #5, " + c.modes + "\n");
                        },
                        1, completed(john(1) + (netmail ? netmail_line(2) : copy_line("PRIVMAIL"))),
                        Problems{"MSGINFO.BBS high_msg is " + std::to_string(c.high_msg) +
                                 ", below live number 1 at position 0"},
                        {},
                        [](const fixture::TempDir& dir, Snapshot&) {
                            fixture::Base base = fixture::read_base(dir.path());
                            ASSERT_EQ(base.index.size(), 2u);
                            EXPECT_EQ(base.index[1].msg_number, 2);
                            EXPECT_EQ(base.high_msg, 2);
                        }});
    }

    // An ASCII export takes no number: it runs whatever high_msg holds. With
    // the message deleted nothing is live, and high_msg is still below 0.
    for (std::int16_t high : {std::int16_t{32767}, std::int16_t{-5}}) {
        Problems damage, left;
        if (high < 0) {
            damage.push_back("MSGINFO.BBS high_msg is -5, below live number 1 at position 0");
            left.push_back("MSGINFO.BBS high_msg is -5, below 0");
        }
        rows.push_back({"high_msg " + std::to_string(high) + " when only an ASCII export is due",
                        [high](const fixture::TempDir& dir) {
                            fixture::Board board = john_board();
                            board.high_msg(high);
                            create_empty(dir, {"OUT.TXT"});
                            prepare(dir, board, JOHN_FILE);
                        },
                        1, completed(john(1) + ascii_line("OUT.TXT")), damage, left,
                        first_exported_and_deleted("OUT.TXT", hello_block("John Doe"))});
    }

    // The netmail took the last number; the copy of the same message finds
    // none, and the netmail is undone with it.
    rows.push_back({"high_msg 32766 when a netmail and a copy are due",
                    [](const fixture::TempDir& dir) {
                        fixture::Board board = john_board();
                        board.high_msg(32766);
                        prepare(dir, board, "NAME John Doe, NODE 2:310/7 BOARD #6\nFROMBOARD #5, NODE BOARD\n");
                    },
                    3, logged_failure(general(john(1) + netmail_line(32767)), EARLY_END, 3), Problems{}, {},
                    unchanged()});

    rows.push_back({"high_msg 32767 after a completed message",
                    [](const fixture::TempDir& dir) { jane_then_john(dir, "NODE 2:310/7", "NODE FILE", 32767); }, 3,
                    logged_failure(general(jane(1) + ascii_line("JANE.TXT") + john(2)), EARLY_END, 3), Problems{}, {},
                    first_exported_and_deleted("JANE.TXT", hello_block("Jane Roe"))});
    // Jane's export takes no number; John's netmail is numbered above his
    // own 2, whatever high_msg says.
    rows.push_back({"high_msg -5 after a completed message",
                    [](const fixture::TempDir& dir) { jane_then_john(dir, "NODE 2:310/7", "NODE FILE", -5); }, 1,
                    completed(jane(1) + ascii_line("JANE.TXT") + john(2) + netmail_line(3), 2),
                    Problems{"MSGINFO.BBS high_msg is -5, below live number 2 at position 1"}, {},
                    [](const fixture::TempDir& dir, Snapshot&) {
                        fixture::Base base = fixture::read_base(dir.path());
                        ASSERT_EQ(base.index.size(), 3u);
                        EXPECT_EQ(base.index[2].msg_number, 3);
                        EXPECT_EQ(base.high_msg, 3);
                    }});
    run_rows(rows);
}

}  // namespace
