// What a run reads of MSGTXT.BBS: the text of a message no way takes is not
// read, while its console line stays; a text whose blocks lie beyond the file
// still ends the run as a read that fails; a text too long to be held is
// read again by each way and forwarded byte for byte as a short one is.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "board_builder.h"
#include "forward/reflow.h"
#include "journal/journal_format.h"
#include "forwarding_file_system.h"
#include "in_process.h"
#include "platform/posix_file_system.h"
#include "base_check.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

// Counts the bytes read from MSGTXT.BBS, in whatever way.
class TextReadCounter final : public fixture::ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;
    std::uint64_t bytes_read = 0;

protected:
    std::unique_ptr<veldorin::File> wrap(std::unique_ptr<veldorin::File> file) override
    {
        if (fs::path(file->path()).filename() != "MSGTXT.BBS")
            return file;
        return std::make_unique<Counted>(std::move(file), bytes_read);
    }

private:
    class Counted final : public fixture::ForwardingFile {
    public:
        Counted(std::unique_ptr<veldorin::File> real, std::uint64_t& bytes) : ForwardingFile(std::move(real)), bytes_(bytes) {}
        veldorin::IoResult read(void* buffer, std::size_t count) override
        {
            return counted(real_->read(buffer, count));
        }
        veldorin::IoResult read_at(std::uint64_t offset, void* buffer, std::size_t count) override
        {
            return counted(real_->read_at(offset, buffer, count));
        }

    private:
        veldorin::IoResult counted(veldorin::IoResult result)
        {
            bytes_ += result.value();
            return result;
        }
        std::uint64_t& bytes_;
    };
};

// Messages to John Doe on General, whose only way is a copy into Privmail,
// scanned by `entries` board entries that allow netmail only.
void write_no_way_board(const fs::path& dir, int entries, std::size_t blocks_beyond_end = 0)
{
    fixture::Board board;
    board.own_address(2, 310, 4).netmail_board(1).area(1, "Netmail").area(2, "General").area(4, "Privmail");
    for (int i = 0; i < 3; ++i) {
        fixture::Message m;
        m.board = 2;
        m.text = std::string(400 * (i + 1), 't') + "\r";
        board.message(m);
    }
    board.write(dir);
    std::string script = "NAME John Doe, BOARD #4\n";
    for (int e = 0; e < entries; ++e)
        script += "FROMBOARD #2, NODE\n";
    fixture::write_file(dir / "S.SCR", script);
    if (blocks_beyond_end > 0) {
        std::vector<unsigned char> text = fixture::read_file(dir / "MSGTXT.BBS");
        text.resize(text.size() - blocks_beyond_end * 256);
        fixture::write_file(dir / "MSGTXT.BBS", text);
    }
}

std::string board_section(int forwarded_count = 0)
{
    return "Processing board GENERAL"
           "\nMsg (No. 1) to JOHN DOE from SYSOP"
           "\nMsg (No. 2) to JOHN DOE from SYSOP"
           "\nMsg (No. 3) to JOHN DOE from SYSOP"
           "\n" + std::to_string(forwarded_count) + " messages forwarded\n" + std::string(79, '-') + "\n";
}

TEST(TextReads, AMessageNoWayTakesIsNamedButItsTextIsNotRead)
{
    fixture::TempDir dir;
    write_no_way_board(dir.path(), 3);
    const auto before = fixture::snapshot(dir.path());
    veldorin::PosixFileSystem real;
    TextReadCounter counter(real);
    fixture::InProcessRun run = fixture::run_in_process(dir.path(), counter);
    EXPECT_EQ(run.level, 0);
    EXPECT_EQ(fixture::mask_stamps(run.console),
              fixture::banner() + "Process of forwarding mail startet  at   <DATE>   <TIME>\n" + std::string(79, '+') +
                  "\n" + board_section() + board_section() + board_section() +
                  "Total amount of messages being forwarded: 0\n" + std::string(79, '+') +
                  "\nProcess of forwarding mail finished at   <DATE>   <TIME>\n");
    EXPECT_EQ(counter.bytes_read, 0u);
    EXPECT_TRUE(fixture::snapshot(dir.path()) == before);
}

// The blocks of the last text reach beyond the end of MSGTXT.BBS: reading it
// fails, for a message no way takes as for any other, at its first visit.
TEST(TextReads, ATextBeyondTheEndOfMsgtxtStillEndsTheRun)
{
    fixture::TempDir dir;
    write_no_way_board(dir.path(), 2, 1);
    const auto before = fixture::snapshot(dir.path());
    fixture::RunResult run = fixture::run_veldorin(dir.path(), {"S.SCR"});
    EXPECT_EQ(run.exit_status, 3);
    const std::string first_visit = "Processing board GENERAL"
                                    "\nMsg (No. 1) to JOHN DOE from SYSOP"
                                    "\nMsg (No. 2) to JOHN DOE from SYSOP"
                                    "\nMsg (No. 3) to JOHN DOE from SYSOP";
    EXPECT_EQ(fixture::mask_stamps(run.output),
              fixture::banner() + "Process of forwarding mail startet  at   <DATE>   <TIME>\n" + std::string(79, '+') +
                  "\n" + first_visit + fixture::failure_lines("Error when reading file <MSGTXT.BBS>!", 3));
    EXPECT_TRUE(fixture::snapshot(dir.path()) == before);
}

// A text of 5,000 blocks, beyond what is held, with kludges, soft line ends
// and long lines, so that the reflow of the export meets every case across
// the pieces it is read in.
std::string long_text()
{
    std::string text = "\x01MSGID: 2:310/4 1\r";
    for (int i = 0; text.size() < 5000 * 255; ++i) {
        text += "line " + std::to_string(i) + (i % 7 == 0 ? std::string(120, 'w') : " of a long letter");
        text += i % 11 == 0 ? "\x8D" : i % 13 == 0 ? "\r\x01kludge " + std::to_string(i) + "\r" : " and more\r\n";
    }
    text.resize(5000 * 255);
    return text;
}

TEST(TextReads, ATextTooLongToHoldIsForwardedInEveryWayAsAShortOneIs)
{
    fixture::TempDir dir;
    fixture::Board board;
    board.own_address(2, 310, 4).netmail_board(1).area(1, "Netmail").area(2, "General").area(4, "Privmail");
    fixture::Message m;
    m.board = 2;
    m.text = long_text();
    board.message(m);
    board.write(dir.path());
    fixture::write_file(dir / "S.SCR", "NAME John Doe, NODE 2:310/7 BOARD #4 FILE JOHN.TXT, KEEP\n"
                                       "FROMBOARD #2, NODE BOARD FILE\nDISPLAYLOG NO\n");
    veldorin::PosixFileSystem real;
    TextReadCounter counter(real);
    fixture::InProcessRun run = fixture::run_in_process(dir.path(), counter);
    ASSERT_EQ(run.level, 1) << run.console << run.notices;
    fixture::Base base = fixture::read_base(dir.path());
    ASSERT_EQ(base.texts.size(), 3u);
    EXPECT_EQ(base.texts[1], "* Original:  FROM ... SYSOP (2:310/4)\r\n* Original:  TO ..... JOHN DOE (2:310/7)\r\n"
                             "* Forwarded: BY ..... VELDORIN v1.0 at 2:310/4\r\n"
                             "* Moved:     FROM ... AREA GENERAL\r\n\r\n" + m.text);
    EXPECT_EQ(base.texts[2], "* Moved:     FROM ... AREA GENERAL\r\n\r\n" + m.text);
    const std::string export_block = fixture::read_text_file(dir / "JOHN.TXT");
    const std::string head = "\r\nDate: 12-23-26\r\nFrom: Sysop\r\nTo  : John Doe\r\nSubj: Hello\r\n" +
                             std::string(79, '-') + "\r\n* Moved:     FROM ... AREA GENERAL\r\n\r\n";
    EXPECT_EQ(export_block, head + veldorin::reflow_text(m.text) + "\r\n\r\n" + std::string(79, '=') + "\r\n");
    // Read through once as a held text would be, and once more by each way;
    // the journal looks at the file's last bytes besides.
    EXPECT_EQ(counter.bytes_read, 4u * 5000 * 256 + veldorin::FINGERPRINT_TAIL);
    fixture::expect_base_consistent(dir.path());
}

}  // namespace
