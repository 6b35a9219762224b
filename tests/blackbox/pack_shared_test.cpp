// A packed base as the other programs see it: a forwarding run and the
// inspector agree with the unpacked base message for message (numbers
// aside, when renumbered), and a pack waits for another program's lock of
// either convention.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base_check.h"
#include "board_builder.h"
#include "byte_lock.h"
#include "pack_board.h"
#include "run_binary.h"

#ifndef MAKE_EXAMPLE_BOARD
#error "MAKE_EXAMPLE_BOARD must name the example board generator"
#endif

namespace {

namespace fs = std::filesystem;

// The example board (its script and EXPORT directory with it) with some of its messages deleted, as the board
// software deletes them, and brought in step by the repair.
void make_example_with_deletions(const fs::path& dir)
{
    fixture::RunResult made = fixture::run_program_at(MAKE_EXAMPLE_BOARD, dir, {dir.string()});
    ASSERT_EQ(made.exit_status, 0) << made.output;
    std::vector<unsigned char> headers = fixture::read_file(dir / "MSGHDR.BBS");
    for (std::size_t position : {0, 2, 5, 6, 17, 30})
        headers[position * 187 + 24] = 0x01;
    fixture::write_file(dir / "MSGHDR.BBS", headers);
    fixture::RunResult repaired = fixture::run_repair(dir, {});
    ASSERT_EQ(repaired.exit_status, 1) << repaired.output << repaired.errors;
    fixture::expect_base_consistent(dir);
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The listing of every message that is not deleted, texts and export
// queues included, without what a pack may change: positions and text
// blocks, and, renumbered, the numbers.
std::vector<std::string> live_messages(const fs::path& dir, bool renumbered)
{
    fixture::RunResult dump = fixture::run_dump(dir, {"--text"});
    EXPECT_EQ(dump.exit_status, 0) << dump.errors;
    const std::regex changing(renumbered ? " (pos|blocks|number|header|reply_to|next_reply)=[-0-9+]+"
                                         : " (pos|blocks)=[-0-9+]+");
    std::vector<std::string> listed;
    bool deleted = false;
    for (const std::string& line : lines_of(dump.output)) {
        if (line.rfind("info ", 0) == 0 || line.rfind("records ", 0) == 0)
            continue;
        if (line.rfind("msg ", 0) == 0)
            deleted = line.find(" number=-1 ") != std::string::npos ||
                      std::regex_search(line, std::regex(" flags=[a-z,-]*deleted"));
        const bool of_message = line.rfind("msg ", 0) == 0 || line.rfind("text ", 0) == 0 || line.rfind("end ", 0) == 0;
        if (of_message && deleted)
            continue;
        listed.push_back(std::regex_replace(line, changing, ""));
    }
    return listed;
}

std::string without_numbers(const std::string& console)
{
    return std::regex_replace(console, std::regex("No\\. [0-9]+"), "No. #");
}

TEST(PackedBase, AForwardingRunAndTheInspectorAgreeWithTheUnpackedBase)
{
    for (bool renumber : {false, true}) {
        SCOPED_TRACE(renumber ? "renumbered" : "numbers kept");
        fixture::TempDir unpacked, packed;
        make_example_with_deletions(unpacked.path());
        fs::copy(unpacked.path(), packed.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fixture::RunResult pack = fixture::run_pack(packed.path(), renumber ? std::vector<std::string>{"--renumber"}
                                                                             : std::vector<std::string>{});
        ASSERT_EQ(pack.exit_status, 1) << pack.errors;
        EXPECT_LT(fs::file_size(packed / "MSGTXT.BBS"), fs::file_size(unpacked / "MSGTXT.BBS"));
        const std::vector<std::string> listed = live_messages(unpacked.path(), renumber);
        EXPECT_GT(listed.size(), 200u);
        EXPECT_EQ(live_messages(packed.path(), renumber), listed);

        fixture::RunResult before = fixture::run_veldorin(unpacked.path(), {"EXAMPLE.SCR"});
        fixture::RunResult after = fixture::run_veldorin(packed.path(), {"EXAMPLE.SCR"});
        EXPECT_EQ(after.exit_status, before.exit_status);
        EXPECT_EQ(before.exit_status, 1);
        const std::string console_before = fixture::mask_stamps(before.output);
        const std::string console_after = fixture::mask_stamps(after.output);
        if (renumber)
            EXPECT_EQ(without_numbers(console_after), without_numbers(console_before));
        else
            EXPECT_EQ(console_after, console_before);
        for (const auto& entry : fs::directory_iterator(unpacked / "EXPORT"))
            EXPECT_EQ(fixture::read_text_file(packed / "EXPORT" / entry.path().filename()),
                      fixture::read_text_file(entry.path()))
                << entry.path().filename();
        fixture::expect_base_consistent(packed.path());
        EXPECT_EQ(live_messages(packed.path(), renumber), live_messages(unpacked.path(), renumber));
    }
}

using Style = fixture::ByteLock::Style;

// While another program holds either lock the pack waits, saying so once,
// and writes nothing; once the lock is let go it packs.
TEST(PackedBase, APackWaitsForAnotherProgramsLockOfEitherKind)
{
    for (Style style : {Style::classic, Style::whole_file}) {
        SCOPED_TRACE(style == Style::classic ? "byte 406" : "whole file");
        fixture::TempDir dir;
        const fixture::PackBase base = fixture::representative_pack_base();
        fixture::write_pack_base(base, dir.path());
        const auto before = fixture::snapshot(dir.path());
        fixture::ByteLock lock(dir / "MSGINFO.BBS", style, false);
        ASSERT_TRUE(lock.held());
        fixture::RunResult pack;
        std::thread packer([&] { pack = fixture::run_pack(dir.path(), {"--renumber"}); });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(fixture::snapshot(dir.path()) == before) << "the pack wrote under another's lock";
        EXPECT_FALSE(fs::exists(dir / "VELDORIN.JNL"));
        lock.release();
        packer.join();
        EXPECT_EQ(pack.exit_status, 1) << pack.errors;
        EXPECT_EQ(pack.errors.rfind("veldorin-pack: MSGINFO.BBS: the message base is locked by another program", 0), 0u)
            << pack.errors;
        EXPECT_EQ(pack.errors.find('\n'), pack.errors.size() - 1) << "said more than once: " << pack.errors;
        EXPECT_TRUE(fixture::packed_files_in(dir.path()) == fixture::packed_files(base, true));
    }
}

}  // namespace
