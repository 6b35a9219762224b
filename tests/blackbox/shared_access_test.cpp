// The base shared with other programs and hostile input: the lock of byte 406,
// runs started together, a base out of step refused before the first append,
// FILE items that would write into the board's own files, and names that
// would act on the sysop's terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "byte_lock.h"
#include "bytes.h"
#include "engine_fixture.h"

namespace {

using namespace engine;
using fixture::banner;
using fixture::failure_lines;
using fixture::mask_stamps;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Another program's work on the base, done as such programs do it: the
// classic record lock on byte 406 of MSGINFO.BBS, held while a message is
// posted (text blocks, header and addressee record appended, index record
// appended, the counters raised), then released.

// Waits for the lock as such a program does: a DOS program's lock of byte
// 406, unless told to take a native program's whole-file lock.
class ForeignLock : public fixture::ByteLock {
public:
    explicit ForeignLock(const fs::path& dir, Style style = Style::classic)
        : ByteLock(dir / "MSGINFO.BBS", style, true)
    {
    }
    bool locked() const { return held(); }
};

using Style = fixture::ByteLock::Style;
const char* style_name(Style style) { return style == Style::classic ? "byte 406" : "whole file"; }

void append_bytes(const fs::path& file, const Bytes& bytes)
{
    Bytes content = fixture::read_file(file);
    content.insert(content.end(), bytes.begin(), bytes.end());
    fixture::write_file(file, content);
}

// Posts one message as a board program would, under the lock the caller
// holds. MSGINFO.BBS is read and written through the lock's own descriptor:
// a process that closed any other descriptor of the file would lose its
// record lock with it.
void post_message(const fs::path& dir, const ForeignLock& lock, const std::string& to, std::uint8_t board,
                  const std::string& text)
{
    Bytes info(406);
    ASSERT_EQ(::pread(lock.fd(), info.data(), info.size(), 0), 406);
    std::int16_t number = static_cast<std::int16_t>(s16(info, 2) + 1);
    std::uint16_t first_block = static_cast<std::uint16_t>(fs::file_size(dir / "MSGTXT.BBS") / 256);

    Bytes header(187, 0);
    put16(header, 0, number);
    put16(header, 8, first_block);
    put16(header, 10, 1);
    header[26] = board;
    Bytes to_field = pstr_field(to, 35);
    std::copy(to_field.begin(), to_field.end(), header.begin() + 42);
    Bytes from_field = pstr_field("Node Two", 35);
    std::copy(from_field.begin(), from_field.end(), header.begin() + 78);
    Bytes block(256, 0);
    block[0] = static_cast<unsigned char>(text.size());
    std::copy(text.begin(), text.end(), block.begin() + 1);

    append_bytes(dir / "MSGTXT.BBS", block);
    append_bytes(dir / "MSGHDR.BBS", header);
    append_bytes(dir / "MSGTOIDX.BBS", to_field);
    Bytes index(3, 0);
    put16(index, 0, number);
    index[2] = board;
    append_bytes(dir / "MSGIDX.BBS", index);
    put16(info, 2, number);
    put16(info, 4, s16(info, 4) + 1);
    put16(info, 4 + 2 * board, s16(info, 4 + 2 * board) + 1);
    ASSERT_EQ(::pwrite(lock.fd(), info.data(), info.size(), 0), 406);
}

// A board that keeps a run busy for a while: every message forwarded three
// ways and deleted.
fixture::Board busy_board(int messages)
{
    fixture::Board board = standard_board();
    for (int i = 0; i < messages; ++i) {
        fixture::Message m = message_to("John Doe");
        m.text = "Message " + std::to_string(i) + "\r" + std::string(400, 'x') + "\r";
        board.message(m);
    }
    return board;
}

const char* const BUSY_SCRIPT =
    "DISPLAYLOG NO\nNAME John Doe, NODE 2:310/7 BOARD #6 FILE JOHN.TXT\nFROMBOARD #5, NODE BOARD FILE\n";

std::size_t count_of(const std::string& text, const std::string& piece)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

TEST(BaseLock, TheRunWaitsForAnotherProgramAndThenSeesItsPost)
{
  for (Style style : {Style::classic, Style::whole_file}) {
    SCOPED_TRACE(style_name(style));
    fixture::TempDir dir;
    prepare(dir, busy_board(50), BUSY_SCRIPT);
    ForeignLock lock(dir.path(), style);
    ASSERT_TRUE(lock.locked());
    fixture::RunResult result;
    std::thread runner([&] { result = run(dir); });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    post_message(dir.path(), lock, "John Doe", 5, "Posted while the run waited.\r");
    post_message(dir.path(), lock, "Somebody Else", 5, "Not for the run.\r");
    lock.release();
    runner.join();

    EXPECT_EQ(result.exit_status, 1) << result.output;
    EXPECT_EQ(count_of(result.errors, "locked by another program"), 1u) << result.errors;
    fixture::expect_base_consistent(dir.path());
    // Both posts are in the base; the one to John Doe was forwarded with the rest.
    EXPECT_EQ(count_of(fixture::read_text_file(dir / "JOHN.TXT"), "Posted while the run waited."), 1u);
    fixture::Base base = fixture::read_base(dir.path());
    bool other_post_live = false;
    for (std::size_t i = 0; i < base.index.size(); ++i)
        other_post_live = other_post_live || (base.index[i].msg_number > 0 && base.to_index[i] == "Somebody Else");
    EXPECT_TRUE(other_post_live);
    EXPECT_EQ(base.active_total, 1 + 2 * 51);
  }
}

TEST(BaseLock, AnotherProgramWaitsForTheRunAndItsPostSurvives)
{
  for (Style style : {Style::classic, Style::whole_file}) {
    SCOPED_TRACE(style_name(style));
    fixture::TempDir dir;
    prepare(dir, busy_board(1500), BUSY_SCRIPT);
    fixture::RunResult result;
    std::atomic<bool> ended{false};
    std::thread runner([&] {
        result = run(dir);
        ended = true;
    });
    // Under a slow build the run may take long to start: the post must come
    // once it holds the base, not before.
    while (!ended && !fixture::ByteLock::byte_406_busy(dir / "MSGINFO.BBS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        // Waits for the run to let go of the base, whenever it got it.
        ForeignLock lock(dir.path(), style);
        ASSERT_TRUE(lock.locked());
        post_message(dir.path(), lock, "Somebody Else", 5, "Posted after the run.\r");
    }
    runner.join();
    EXPECT_EQ(result.exit_status, 1);
    fixture::expect_base_consistent(dir.path());
    fixture::Base base = fixture::read_base(dir.path());
    ASSERT_FALSE(base.index.empty());
    EXPECT_GT(base.index.back().msg_number, 0);
    EXPECT_EQ(base.to_index.back(), "Somebody Else");
    EXPECT_EQ(base.texts.back(), "Posted after the run.\r");
  }
}

TEST(BaseLock, TwoRunsStartedTogetherGiveWhatOneRunGives)
{
    fixture::TempDir reference;
    prepare(reference, busy_board(600), BUSY_SCRIPT);
    ASSERT_EQ(run(reference).exit_status, 1);
    const Snapshot one_run = snapshot(reference);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fixture::TempDir dir;
        prepare(dir, busy_board(600), BUSY_SCRIPT);
        fixture::RunResult first, second;
        std::thread a([&] { first = run(dir); });
        std::thread b([&] { second = run(dir); });
        a.join();
        b.join();
        // One forwards everything; the other finds nothing left.
        EXPECT_EQ(first.exit_status + second.exit_status, 1) << first.errors << second.errors;
        EXPECT_EQ(changed_files(one_run, snapshot(dir)), std::vector<std::string>{});
        if (HasFailure())
            break;
    }
}

// ---------------------------------------------------------------------------

TEST(OutOfStep, AFirstAppendIntoABaseOutOfStepIsRefusedBeforeItWrites)
{
    struct Case {
        const char* what;
        long header_bytes;      // added to MSGHDR.BBS (negative: cut)
        long addressee_bytes;   // added to MSGTOIDX.BBS
        const char* refused;    // the file named, or nullptr: the run goes through
        bool appends = true;
    };
    const Case cases[] = {
        {"a header more", 187, 0, "MSGHDR.BBS"},
        {"a header less", -187, 0, "MSGHDR.BBS"},
        {"a part header behind", 50, 0, "MSGHDR.BBS"},
        {"an addressee record more", 0, 36, "MSGTOIDX.BBS"},
        {"an addressee record less", 0, -36, "MSGTOIDX.BBS"},
        {"both off: the headers are named", 187, -36, "MSGHDR.BBS"},
        {"headers off, but nothing appended", 187, 0, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        board.message(message_to("John Doe"));
        board.message(message_to("Someone Else"));
        prepare(dir, board,
                c.appends ? "NAME John Doe, NODE 2:310/7 FILE JOHN.TXT\nFROMBOARD #5, NODE FILE\n"
                          : "NAME John Doe, NODE 2:310/7 FILE JOHN.TXT\nFROMBOARD #5, FILE\n");
        create_empty(dir, {"JOHN.TXT"});
        for (const auto& [name, delta] : {std::pair{"MSGHDR.BBS", c.header_bytes}, {"MSGTOIDX.BBS", c.addressee_bytes}})
            if (delta != 0)
                fs::resize_file(dir / name, static_cast<std::uintmax_t>(
                                                static_cast<long>(fs::file_size(dir / name)) + delta));
        Snapshot before = snapshot(dir);
        fixture::RunResult result = run(dir);
        if (c.refused == nullptr) {
            EXPECT_EQ(result.exit_status, 1) << result.output;
            continue;
        }
        EXPECT_EQ(result.exit_status, 3);
        EXPECT_EQ(mask_stamps(result.output),
                  logged_failure("Processing board GENERAL" + msg_line(1, "JOHN DOE", "SYSOP") + netmail_line(3),
                                 "File <" + std::string(c.refused) + "> is out of step with <MSGIDX.BBS>!", 3));
        EXPECT_NE(result.errors.find("veldorin-repair"), std::string::npos) << result.errors;
        EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
    }
}

// ---------------------------------------------------------------------------

TEST(ProtectedFiles, AFileItemNamingTheBoardsOwnFilesIsRefused)
{
    const char* const items[] = {
        "MSGTXT.BBS", "MSGHDR.BBS", "MSGIDX.BBS", "MSGINFO.BBS", "MSGTOIDX.BBS", "CONFIG.BBS",
        "msgtxt.bbs",        // another case
        ".\\MSGHDR.BBS",     // a DOS path to the same file
        "RUN.SCR",           // the script being read
        "VELDORIN.JNL",      // the journal, which does not exist
        "VELDORIN.J07",      // a journal set aside, which does not exist
        "VELDORIN.LCK",      // the lock file, which does not exist
        "netmail.bbs",       // the export queues and the last-read pointers of other programs
        "ECHOMAIL.BBS",
        "LASTREAD.BBS",
        "LINK.TXT",          // a symbolic link to MSGTXT.BBS
    };
    for (const char* item : items) {
        SCOPED_TRACE(item);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        board.message(message_to("John Doe"));
        prepare(dir, board, std::string("NAME John Doe, FILE ") + item + "\nFROMBOARD #5, FILE\n");
        fs::create_symlink("MSGTXT.BBS", dir / "LINK.TXT");
        Snapshot before = snapshot(dir);
        fixture::RunResult result = run(dir);
        EXPECT_EQ(result.exit_status, 4);
        EXPECT_EQ(mask_stamps(result.output),
                  banner() + failure_lines("Error in script file, line 1 -> command NAME: invalid filename!", 4));
        EXPECT_EQ(changed_files(before, snapshot(dir)), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(dir / "VELDORIN.JNL"));
    }
}

// ---------------------------------------------------------------------------

TEST(ConsoleNames, ControlBytesShowAsQuestionMarksWhileTheFilesKeepThem)
{
    struct Case {
        std::string from;     // the sender as stored
        std::string shown;    // as the console line shows it, upper-cased
    };
    const Case cases[] = {
        {"Evil\x1b]0;owned\x07", "EVIL?]0;OWNED?"},
        {"Clear\x1b[2J", "CLEAR?[2J"},
        {"Tab\there", "TAB?HERE"},
        {"Kludge\x01X", "KLUDGE?X"},
        {"Rub\x7fout", "RUB?OUT"},
        {"J\x81rgen \x94\xe1\xff", "J\x81RGEN \x94\xe1\xff"},  // code page 437 bytes stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        fixture::TempDir dir;
        fixture::Board board = standard_board();
        fixture::Message m = message_to("John Doe");
        m.from = c.from;
        board.message(m);
        prepare(dir, board, "NAME John Doe, NODE 2:310/7 FILE OUT.TXT, KEEP\nFROMBOARD #5, NODE FILE\n");
        fixture::RunResult result = checked_run(dir);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_NE(result.output.find(msg_line(1, "JOHN DOE", c.shown) + "\n"), std::string::npos)
            << result.output;
        // The netmail and the export keep every byte of the name.
        std::string upper = c.from;
        for (char& ch : upper)
            if (ch >= 'a' && ch <= 'z')
                ch = static_cast<char>(ch - 'a' + 'A');
        fixture::Base base = fixture::read_base(dir.path());
        EXPECT_NE(base.texts.at(1).find("FROM ... " + upper + " ("), std::string::npos);
        EXPECT_NE(fixture::read_text_file(dir / "OUT.TXT").find("From: " + c.from + "\r\n"), std::string::npos);
        EXPECT_EQ(base.headers.at(0).from_name, c.from);
    }
}

}  // namespace
