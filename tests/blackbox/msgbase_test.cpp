// The message base files: opening, loading MSGINFO.BBS and MSGIDX.BBS, writing
// them back, reading message texts from MSGTXT.BBS and appending new messages.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "engine_fixture.h"

namespace {

using namespace engine;
using fixture::banner;
using fixture::mask_stamps;
using fixture::failure_lines;


const char* const BASE_FILES[] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"};

// Netmail whose text is exactly the original's, so that text lengths are in
// the test's hands.
const std::string PLAIN_NETMAIL =
    "DISPLAYLOG NO\nFORWARDTEXT NO\nNAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n";

fixture::Board one_message_board()
{
    fixture::Board board = standard_board();
    board.message(message_to("John Doe"));
    return board;
}

TEST(MessageBaseOpen, FirstFileThatCannotBeOpenedIsNamedAndNothingChanges)
{
    for (std::size_t k = 0; k < 5; ++k) {
        for (bool later_missing_too : {false, true}) {
            SCOPED_TRACE(std::string(BASE_FILES[k]) + (later_missing_too ? " and the later ones" : ""));
            fixture::TempDir dir;
            prepare(dir, one_message_board(), "NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n");
            for (std::size_t j = k; j < (later_missing_too ? 5 : k + 1); ++j)
                std::filesystem::remove(dir / BASE_FILES[j]);
            Snapshot before = snapshot(dir);
            fixture::RunResult result = run(dir);
            EXPECT_EQ(result.exit_status, 3);
            EXPECT_EQ(mask_stamps(result.output),
                      banner() + start_line() +
                          failure_lines("Can't open file <" + std::string(BASE_FILES[k]) + ">!", 3));
            EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
        }
    }
}

TEST(MessageBaseOpen, DirectoryInPlaceOfAFileCannotBeOpened)
{
    fixture::TempDir dir;
    prepare(dir, one_message_board(), "DISPLAYLOG NO\nNAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n");
    std::filesystem::remove(dir / "MSGTOIDX.BBS");
    std::filesystem::create_directory(dir / "MSGTOIDX.BBS");
    Snapshot before = snapshot(dir);
    fixture::RunResult result = run(dir);
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(mask_stamps(result.output), banner() + failure_lines("Can't open file <MSGTOIDX.BBS>!", 3));
    EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
}

TEST(MessageBaseOpen, FilesAreFoundWhateverTheCaseOfTheirNames)
{
    fixture::TempDir dir;
    prepare(dir, one_message_board(), PLAIN_NETMAIL);
    const char* const lower[] = {"msginfo.bbs", "MsgIdx.Bbs", "msghdr.BBS", "msgtoidx.bbs", "MSGtxt.bbs"};
    for (std::size_t k = 0; k < 5; ++k)
        std::filesystem::rename(dir / BASE_FILES[k], dir / lower[k]);
    std::filesystem::rename(dir / "CONFIG.BBS", dir / "config.bbs");
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 1) << result.output;
    EXPECT_EQ(mask_stamps(result.output), banner());
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_FALSE(std::filesystem::exists(dir / BASE_FILES[k])) << BASE_FILES[k] << " was created";
    EXPECT_EQ(file_bytes(dir, "msghdr.BBS").size(), 2u * 187);
    EXPECT_EQ(file_bytes(dir, "msgtoidx.bbs").size(), 2u * 36);
    EXPECT_EQ(file_bytes(dir, "MsgIdx.Bbs").size(), 2u * 3);
    EXPECT_EQ(s16(file_bytes(dir, "msginfo.bbs"), 2), 2);  // high_msg
}

TEST(MessageBaseOpen, ExactNameIsTakenBeforeAnotherCase)
{
    fixture::TempDir dir;
    prepare(dir, one_message_board(), PLAIN_NETMAIL);
    for (const char* name : BASE_FILES) {
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::filesystem::copy_file(dir / name, dir / lower);
    }
    Snapshot before = snapshot(dir);
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 1) << result.output;
    EXPECT_EQ(changed_files(before, snapshot(dir)),
              (std::vector<std::string>{"MSGHDR.BBS", "MSGIDX.BBS", "MSGINFO.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS",
                                        "NETMAIL.BBS"}));
}

TEST(MessageInfoLoad, FileShorterThanOneRecordIsAReadError)
{
    for (std::size_t size : {std::size_t{0}, std::size_t{405}}) {
        SCOPED_TRACE(size);
        fixture::TempDir dir;
        prepare(dir, one_message_board(), "NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n");
        // A MSGINFO.BBS this short is past checking, by the dump as by the
        // program: what matters is that nothing changed.
        std::filesystem::resize_file(dir / "MSGINFO.BBS", size);
        Snapshot before = snapshot(dir);
        fixture::RunResult result = run(dir);
        EXPECT_EQ(result.exit_status, 3);
        EXPECT_EQ(mask_stamps(result.output),
                  banner() + start_line() + failure_lines("Error when reading from file <MSGINFO.BBS>!", 3));
        EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
    }
}

TEST(MessageInfoLoad, WriteBackChangesOnlyTheCountersAndKeepsBytesBehindTheRecord)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("John Doe"));
    board.message(message_to("Someone Else", 7));
    board.write(dir.path());
    // Counters that do not agree with the messages, a low_msg of its own and
    // bytes behind the record: the program adjusts the counters it is told
    // to and carries everything else over. The counters are wrong before the
    // run and stay wrong, so the base is not checked.
    Bytes info = file_bytes(dir, "MSGINFO.BBS");
    put16(info, 0, 1234);         // low_msg
    put16(info, 2, 700);          // high_msg
    put16(info, 4, 40);           // active_total
    put16(info, 4 + 2 * 1, 11);   // netmail board
    put16(info, 4 + 2 * 5, 21);   // General
    put16(info, 4 + 2 * 7, 31);   // Sysop
    put16(info, 4 + 2 * 200, -9); // the last counter
    Bytes trailer = bytes_of("TRAILER");
    info.insert(info.end(), trailer.begin(), trailer.end());
    fixture::write_file(dir / "MSGINFO.BBS", info);
    write_script(dir, PLAIN_NETMAIL);

    fixture::RunResult result = run(dir);
    EXPECT_EQ(result.exit_status, 1) << result.output;
    Bytes expected = info;
    put16(expected, 2, 701);          // the netmail's number
    put16(expected, 4, 40 + 1 - 1);   // one netmail written, the original deleted
    put16(expected, 4 + 2 * 1, 12);
    put16(expected, 4 + 2 * 5, 20);
    EXPECT_EQ(file_bytes(dir, "MSGINFO.BBS"), expected);
    EXPECT_EQ(fixture::read_base(dir.path()).headers.at(2).msg_number, 701);
}

TEST(MessageIndexLoad, TenThousandRecordsAreTooManyBeforeAnyBoardIsProcessed)
{
    for (std::size_t records : {std::size_t{10000}, std::size_t{10001}}) {
        SCOPED_TRACE(records);
        fixture::TempDir dir;
        prepare(dir, one_message_board(), "NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n");
        Bytes index;
        for (std::size_t i = 0; i < records; ++i) {
            index.push_back(static_cast<unsigned char>((i + 1) & 0xFF));
            index.push_back(static_cast<unsigned char>(((i + 1) >> 8) & 0xFF));
            index.push_back(i == 0 ? 5 : 7);
        }
        // MSGIDX.BBS alone is grown, out of step with the other files: the
        // base is damaged before the run and is not checked after it.
        fixture::write_file(dir / "MSGIDX.BBS", index);
        Snapshot before = snapshot(dir);
        fixture::RunResult result = run(dir);
        EXPECT_EQ(result.exit_status, 3);
        EXPECT_EQ(mask_stamps(result.output),
                  banner() + start_line() + failure_lines("Too many messages in QUICKBBS message base!", 3));
        EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
    }
}

TEST(MessageIndexLoad, ReadErrorIsReportedAsSuch)
{
    fixture::TempDir dir;
    prepare(dir, one_message_board(), "DISPLAYLOG NO\nNAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n");
    // The program's own memory file gives an I/O error when read from its
    // start, which no board file on a healthy disk would. The dump's check
    // cannot read it either, so the snapshot alone shows that nothing changed.
    std::filesystem::remove(dir / "MSGIDX.BBS");
    std::filesystem::create_symlink("/proc/self/mem", dir / "MSGIDX.BBS");
    Snapshot before = snapshot(dir);
    fixture::RunResult result = run(dir);
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(mask_stamps(result.output), banner() + failure_lines("Error when reading from file <MSGIDX.BBS>!", 3));
    EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
}

TEST(MessageIndexLoad, EmptyBaseForwardsNothing)
{
    fixture::TempDir dir;
    prepare(dir, standard_board(), "NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n");
    Snapshot before = snapshot(dir);
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(mask_stamps(result.output), logged_run(board_lines("GENERAL", "", 0), 0));
    EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
}

TEST(MessageIndexLoad, TrailingPartRecordStaysUnlessAnAppendCoversIt)
{
    // Two whole records and one stray byte. A run that appends nothing writes
    // the two records back and leaves the stray byte; an append covers it.
    // The stray byte is a part record, which the check reports: the base is
    // not checked.
    for (bool append : {false, true}) {
        SCOPED_TRACE(append ? "netmail" : "ASCII export only");
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        board.message(message_to("Someone Else", 7));
        board.message(message_to("John Doe"));
        board.write(dir.path());
        Bytes index = file_bytes(dir, "MSGIDX.BBS");
        ASSERT_EQ(index.size(), 6u);
        index.push_back(0xEE);
        fixture::write_file(dir / "MSGIDX.BBS", index);
        write_script(dir, append ? PLAIN_NETMAIL
                                 : "DISPLAYLOG NO\nNAME John Doe, FILE OUT.TXT\nFROMBOARD #5, FILE\n");
        fixture::RunResult result = run(dir);
        EXPECT_EQ(result.exit_status, 1) << result.output;
        Bytes expected = {1, 0, 7, 0xFF, 0xFF, 5};
        if (append)
            expected.insert(expected.end(), {3, 0, 1});
        else
            expected.push_back(0xEE);
        EXPECT_EQ(file_bytes(dir, "MSGIDX.BBS"), expected);
    }
}

TEST(WriteBack, RunThatForwardsNothingLeavesEveryFileAlone)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    board.message(message_to("Someone Else"));
    board.message(message_to("John Doe", 7));
    fixture::Message marked = message_to("John Doe");
    marked.msg_attr = 0x80;
    board.message(marked);
    prepare(dir, board, "NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n");
    // Rewriting a file with the bytes it holds would still show in its time.
    const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    for (const char* name : BASE_FILES)
        std::filesystem::last_write_time(dir / name, long_ago);
    Snapshot before = snapshot(dir);
    fixture::RunResult result = checked_run(dir);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(mask_stamps(result.output), logged_run(board_lines("GENERAL", "", 0), 0));
    EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
    for (const char* name : BASE_FILES)
        EXPECT_EQ(std::filesystem::last_write_time(dir / name), long_ago) << name << " was written";
}

// The journal holds MSGINFO.BBS and MSGIDX.BBS whole, so a file-size limit
// that the write-back of either would meet is met by the journal first: the
// run ends before it changes anything, rather than with an image written in
// part.
TEST(WriteBack, AFileSizeLimitTheJournalDoesNotFitEndsTheRunBeforeAnyChange)
{
    for (rlim_t limit : {500, 400}) {
        SCOPED_TRACE(limit);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        board.message(message_to("John Doe"));
        for (int i = 0; i < 199; ++i) {
            fixture::Message m = message_to("Someone Else", 7);
            m.text.clear();
            board.message(m);
        }
        prepare(dir, board, "DISPLAYLOG NO\nNAME John Doe, FILE OUT.TXT\nFROMBOARD #5, FILE\n");
        create_empty(dir, {"OUT.TXT"});
        Snapshot before = snapshot(dir);
        fixture::RunResult result;
        {
            FileSizeLimit size_limit(limit);
            result = run(dir);
        }
        EXPECT_EQ(result.exit_status, 3);
        EXPECT_EQ(mask_stamps(result.output), banner() + failure_lines("Error when writing to file <VELDORIN.JNL>!", 3));
        EXPECT_EQ(result.errors, "veldorin: " + (dir / "VELDORIN.JNL").string() + ": File too large; nothing was changed\n");
        EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
    }
}

struct LayoutCase {
    std::size_t length;
    std::vector<std::size_t> block_lengths;
};

TEST(TextAppend, TextIsWrittenInBlocksOf255BehindTheLastWholeBlock)
{
    const LayoutCase cases[] = {
        {0, {}}, {1, {1}}, {255, {255}}, {256, {255, 1}}, {510, {255, 255}}, {511, {255, 255, 1}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.length);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        // Two blocks of another message in front, so that the new text cannot
        // start at block 0 by accident.
        fixture::Message other = message_to("Someone Else", 7);
        other.text = std::string(300, 'o');
        board.message(other);
        fixture::Message m = message_to("John Doe");
        m.text.clear();
        for (std::size_t i = 0; i < c.length; ++i)
            m.text += static_cast<char>('A' + i % 26);
        board.message(m);
        prepare(dir, board, PLAIN_NETMAIL);
        Bytes text_before = file_bytes(dir, "MSGTXT.BBS");
        std::size_t blocks_before = text_before.size() / 256;

        fixture::RunResult result = checked_run(dir);
        ASSERT_EQ(result.exit_status, 1) << result.output;
        Bytes text_after = file_bytes(dir, "MSGTXT.BBS");
        ASSERT_EQ(text_after.size(), text_before.size() + 256 * c.block_lengths.size());
        EXPECT_EQ(slice(text_after, 0, text_before.size()), text_before);
        EXPECT_EQ(slice(text_after, text_before.size(), text_after.size() - text_before.size()),
                  text_blocks(m.text));
        fixture::Base base = fixture::read_base(dir.path());
        ASSERT_EQ(base.headers.size(), 3u);
        EXPECT_EQ(base.headers[2].start_block, blocks_before);
        EXPECT_EQ(base.headers[2].block_count, c.block_lengths.size());
        EXPECT_EQ(base.texts[2], m.text);
        EXPECT_EQ(file_bytes(dir, "MSGTOIDX.BBS").size(), 3u * 36);
        ASSERT_EQ(base.index.size(), 3u);
        EXPECT_EQ(base.index[2].msg_number, 3);
        EXPECT_EQ(base.index[2].board, 1);
    }
}

TEST(TextAppend, InvalidSizeOfMsgtxtEndsTheRunWithNothingChanged)
{
    struct Case {
        const char* what;
        std::string script;
        std::string engine_lines;
    };
    const Case cases[] = {
        {"netmail", "NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n",
         msg_line(1, "JOHN DOE", "SYSOP") + netmail_line(2)},
        {"board copy", "NAME John Doe, BOARD #6\nFROMBOARD #5, BOARD\n",
         msg_line(1, "JOHN DOE", "SYSOP") + copy_line("PRIVMAIL")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        prepare(dir, one_message_board(), c.script);
        // Not a whole number of blocks: damaged, so the base is not checked.
        std::filesystem::resize_file(dir / "MSGTXT.BBS", 1000);
        Snapshot before = snapshot(dir);
        fixture::RunResult result = run(dir);
        EXPECT_EQ(result.exit_status, 3);
        EXPECT_EQ(mask_stamps(result.output),
                  logged_failure("Processing board GENERAL" + c.engine_lines,
                                 "file <MSGTXT.BBS> has an invalid size!", 3));
        EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
    }
}

TEST(TextAppend, SizeOfMsgtxtDoesNotMatterWhenNothingIsAppended)
{
    fixture::TempDir dir;
    prepare(dir, one_message_board(), "DISPLAYLOG NO\nNAME John Doe, FILE OUT.TXT\nFROMBOARD #5, FILE\n");
    // Not a whole number of blocks: damaged, so the base is not checked.
    std::filesystem::resize_file(dir / "MSGTXT.BBS", 1000);
    fixture::RunResult result = run(dir);
    EXPECT_EQ(result.exit_status, 1) << result.output;
    EXPECT_EQ(result.output, banner());
    EXPECT_EQ(file_bytes(dir, "MSGTXT.BBS").size(), 1000u);
    EXPECT_EQ(fixture::read_base(dir.path()).index.at(0).msg_number, -1);
}

TEST(TextAppend, MsgtxtOf65536BlocksIsTooBig)
{
    struct Case {
        std::uintmax_t size;
        std::string failure;  // empty: the append succeeds
    };
    const Case cases[] = {
        {65535ull * 256, ""},
        {65536ull * 256, "file <MSGTXT.BBS> is too big!"},
        {65537ull * 256, "file <MSGTXT.BBS> is too big!"},
        {65536ull * 256 + 1, "file <MSGTXT.BBS> has an invalid size!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        fixture::TempDir dir;
        prepare(dir, one_message_board(), PLAIN_NETMAIL);
        // The original's block stays at the front; the rest is a hole.
        std::filesystem::resize_file(dir / "MSGTXT.BBS", c.size);
        Bytes header_before = file_bytes(dir, "MSGHDR.BBS");
        // The last sizes are no whole number of blocks, or more blocks than
        // 16-bit block numbers reach: those bases are damaged before the run
        // and are not checked.
        fixture::RunResult result = c.size % 256 == 0 && c.size <= 65536ull * 256 ? checked_run(dir) : run(dir);
        if (c.failure.empty()) {
            EXPECT_EQ(result.exit_status, 1) << result.output;
            EXPECT_EQ(result.output, banner());
            EXPECT_EQ(std::filesystem::file_size(dir / "MSGTXT.BBS"), c.size + 256);
            Bytes headers = file_bytes(dir, "MSGHDR.BBS");
            ASSERT_EQ(headers.size(), 2u * 187);
            EXPECT_EQ(s16(headers, 187 + 8), static_cast<std::int16_t>(65535));
            EXPECT_EQ(s16(headers, 187 + 10), 1);
            EXPECT_EQ(file_range(dir, "MSGTXT.BBS", c.size, 256), text_blocks("Hello John.\r"));
        } else {
            EXPECT_EQ(result.exit_status, 3);
            EXPECT_EQ(mask_stamps(result.output), banner() + failure_lines(c.failure, 3));
            EXPECT_EQ(std::filesystem::file_size(dir / "MSGTXT.BBS"), c.size);
            EXPECT_EQ(file_bytes(dir, "MSGHDR.BBS"), header_before);
            EXPECT_EQ(file_bytes(dir, "MSGIDX.BBS"), (Bytes{1, 0, 5}));
        }
    }
}

// Readers address text blocks with 16 bits: a text that would reach past
// block 65535 is refused as a whole, one that ends on it is written.
TEST(TextAppend, ATextMustEndWithinTheFirst65536Blocks)
{
    for (std::uintmax_t blocks : {65534ull, 65535ull}) {
        SCOPED_TRACE(blocks);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        fixture::Message m = message_to("John Doe");
        m.text = std::string(300, 't') + "\r";  // two blocks
        board.message(m);
        prepare(dir, board, PLAIN_NETMAIL);
        std::filesystem::resize_file(dir / "MSGTXT.BBS", blocks * 256);
        Snapshot before = snapshot(dir);
        fixture::RunResult result = checked_run(dir);
        if (blocks == 65534) {
            EXPECT_EQ(result.exit_status, 1) << result.output;
            Bytes headers = file_bytes(dir, "MSGHDR.BBS");
            ASSERT_EQ(headers.size(), 2u * 187);
            EXPECT_EQ(static_cast<std::uint16_t>(s16(headers, 187 + 8)), 65534);
            EXPECT_EQ(s16(headers, 187 + 10), 2);
            EXPECT_EQ(std::filesystem::file_size(dir / "MSGTXT.BBS"), 65536ull * 256);
        } else {
            EXPECT_EQ(result.exit_status, 3);
            EXPECT_EQ(mask_stamps(result.output), banner() + failure_lines("file <MSGTXT.BBS> is too big!", 3));
            EXPECT_NE(result.errors.find("holds 65535 blocks and the text needs 2; every block of a text must lie "
                                         "within the first 65536"),
                      std::string::npos)
                << result.errors;
            EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
        }
    }
}

// Puts raw blocks into MSGTXT.BBS behind the blocks the builder wrote, and
// points the header at position `position` to them.
void point_header_at_raw_blocks(const fixture::TempDir& dir, std::size_t position, const Bytes& blocks)
{
    Bytes text = file_bytes(dir, "MSGTXT.BBS");
    std::size_t first = text.size() / 256;
    text.insert(text.end(), blocks.begin(), blocks.end());
    fixture::write_file(dir / "MSGTXT.BBS", text);
    Bytes headers = file_bytes(dir, "MSGHDR.BBS");
    put16(headers, 187 * position + 8, static_cast<int>(first));
    put16(headers, 187 * position + 10, static_cast<int>(blocks.size() / 256));
    fixture::write_file(dir / "MSGHDR.BBS", headers);
}

Bytes raw_block(std::size_t length, const std::string& content)
{
    Bytes block(256, 0);
    block[0] = static_cast<unsigned char>(length);
    std::copy(content.begin(), content.end(), block.begin() + 1);
    return block;
}

TEST(TextRead, BlocksAreJoinedByTheirLengthBytesAlone)
{
    fixture::TempDir dir;
    prepare(dir, one_message_board(), PLAIN_NETMAIL);
    // Bytes behind each block's counted characters are not part of the text.
    std::string full(255, 'c');
    Bytes blocks = raw_block(10, "aaaaaaaaaaXXXXXXXX");
    Bytes empty = raw_block(0, "YYYY");
    Bytes last = raw_block(255, full);
    blocks.insert(blocks.end(), empty.begin(), empty.end());
    blocks.insert(blocks.end(), last.begin(), last.end());
    point_header_at_raw_blocks(dir, 0, blocks);
    fixture::RunResult result = checked_run(dir);
    ASSERT_EQ(result.exit_status, 1) << result.output;
    fixture::Base base = fixture::read_base(dir.path());
    ASSERT_EQ(base.headers.size(), 2u);
    EXPECT_EQ(base.texts[1], std::string(10, 'a') + full);
    EXPECT_EQ(base.headers[1].block_count, 2);  // 265 characters
}

TEST(TextRead, TextEndsAtItsFirstNul)
{
    fixture::TempDir dir;
    prepare(dir, one_message_board(), PLAIN_NETMAIL);
    Bytes blocks = raw_block(20, std::string("Hello\0World, more..", 20));
    Bytes second = raw_block(5, "after");
    blocks.insert(blocks.end(), second.begin(), second.end());
    point_header_at_raw_blocks(dir, 0, blocks);
    fixture::RunResult result = checked_run(dir);
    ASSERT_EQ(result.exit_status, 1) << result.output;
    fixture::Base base = fixture::read_base(dir.path());
    ASSERT_EQ(base.headers.size(), 2u);
    EXPECT_EQ(base.texts[1], "Hello");
    EXPECT_EQ(slice(file_bytes(dir, "MSGTXT.BBS"), 256 * base.headers[1].start_block, 256),
              text_blocks("Hello"));
}

TEST(TextRead, BlocksBeyondTheEndOfMsgtxtAreAReadError)
{
    // The text's last block lies wholly behind the end, or the file ends
    // inside it.
    for (std::size_t cut : {std::size_t{256}, std::size_t{100}}) {
        SCOPED_TRACE(cut);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        fixture::Message m = message_to("John Doe");
        m.text = std::string(400, 't');
        board.message(m);
        prepare(dir, board, "NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n");
        // The header's text reaches past the end: damaged, not checked.
        std::filesystem::resize_file(dir / "MSGTXT.BBS", 512 - cut);
        Snapshot before = snapshot(dir);
        fixture::RunResult result = run(dir);
        EXPECT_EQ(result.exit_status, 3);
        EXPECT_EQ(mask_stamps(result.output),
                  logged_failure("Processing board GENERAL" + msg_line(1, "JOHN DOE", "SYSOP"),
                                 "Error when reading file <MSGTXT.BBS>!", 3));
        EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
    }
}

TEST(TextRead, LongTextIsForwardedWhole)
{
    fixture::TempDir dir;
    fixture::Board board = standard_board();
    fixture::Message m = message_to("John Doe");
    for (int line = 0; line < 800; ++line)
        m.text += "Line " + std::to_string(line) + " of a long report, padded out to a fair length.\r";
    ASSERT_GT(m.text.size(), 40000u);
    board.message(m);
    prepare(dir, board, PLAIN_NETMAIL);
    Bytes text_before = file_bytes(dir, "MSGTXT.BBS");
    fixture::RunResult result = checked_run(dir);
    ASSERT_EQ(result.exit_status, 1) << result.output;
    Bytes text_after = file_bytes(dir, "MSGTXT.BBS");
    EXPECT_EQ(slice(text_after, text_before.size(), text_after.size() - text_before.size()), text_blocks(m.text));
    EXPECT_EQ(fixture::read_base(dir.path()).texts.at(1), m.text);
}

}  // namespace
