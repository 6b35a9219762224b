// Shared pieces of the message base and forwarding tests: the expected console
// lines of a logged run, a standard board, and byte helpers for the raw files.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base_check.h"
#include "board_builder.h"
#include "run_binary.h"

namespace engine {

using Bytes = std::vector<unsigned char>;

inline std::string plus_rule() { return std::string(79, '+') + "\n"; }
inline std::string minus_rule() { return std::string(79, '-') + "\n"; }

inline std::string start_line() { return "Process of forwarding mail startet  at   <DATE>   <TIME>\n"; }
inline std::string finish_line() { return "Process of forwarding mail finished at   <DATE>   <TIME>\n"; }

// The lines of one board entry's visit: its header line, what the engine
// printed for it (each piece starting with its own line end) and its count.
inline std::string board_lines(const std::string& name, const std::string& engine_lines, int forwarded)
{
    return "Processing board " + name + engine_lines + "\n" + std::to_string(forwarded) +
           " messages forwarded\n" + minus_rule();
}

// Everything a logged run prints when it completes.
inline std::string logged_run(const std::string& boards, int total)
{
    return fixture::banner() + start_line() + plus_rule() + boards +
           "Total amount of messages being forwarded: " + std::to_string(total) + "\n" + plus_rule() +
           finish_line();
}

// What a logged run prints up to a failure inside the board pass: the open
// board line and engine lines are closed by the failure lines.
inline std::string logged_failure(const std::string& before, const std::string& message, int level)
{
    return fixture::banner() + start_line() + plus_rule() + before + fixture::failure_lines(message, level);
}

inline std::string msg_line(int number, const std::string& to, const std::string& from)
{
    return "\nMsg (No. " + std::to_string(number) + ") to " + to + " from " + from;
}
inline std::string netmail_line(int number)
{
    return "\n  Forwarding as netmail-message No. " + std::to_string(number);
}
inline std::string copy_line(const std::string& board)
{
    return "\n  Forwarding as message-copy to board " + board;
}
inline std::string ascii_line(const std::string& path)
{
    return "\n  Appending as ASCII-text to file   " + path;
}

inline const std::string EARLY_END =
    "An early program termination happened because of QUICKBBS-message-base getting too big!";

// The system 2:310/4 with its netmail board 1 and a few named boards.
inline fixture::Board standard_board()
{
    fixture::Board board;
    board.netmail_board(1)
        .area(1, "Netmail")
        .area(5, "General")
        .area(6, "Privmail")
        .area(7, "Sysop");
    return board;
}

inline fixture::Message message_to(const std::string& to, std::uint8_t board = 5)
{
    fixture::Message m;
    m.to = to;
    m.board = board;
    return m;
}

inline void write_script(const fixture::TempDir& dir, const std::string& script)
{
    fixture::write_file(dir / "RUN.SCR", script);
}

inline fixture::RunResult run(const fixture::TempDir& dir)
{
    return fixture::run_veldorin(dir.path(), {"RUN.SCR"});
}

// A run on a base that the test built consistent: whether the run completes
// or ends early after opening the base, veldorin-dump --check must find the
// base consistent afterwards. A test that damages its base on purpose uses
// run() instead; so does a test that holds its run under a resource limit,
// and checks the base itself once the limit is lifted.
inline fixture::RunResult checked_run(const fixture::TempDir& dir)
{
    fixture::RunResult result = run(dir);
    fixture::expect_base_consistent(dir.path());
    return result;
}

inline fixture::RunResult run_script(const fixture::TempDir& dir, const std::string& script)
{
    write_script(dir, script);
    return run(dir);
}

// The board and the script in place, ready to run.
inline void prepare(const fixture::TempDir& dir, const fixture::Board& board, const std::string& script)
{
    board.write(dir.path());
    write_script(dir, script);
}

// Empty files in place of ASCII export files, so that a snapshot taken
// before the run already holds what reading the script would create.
inline void create_empty(const fixture::TempDir& dir, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        fixture::write_file(dir / name, std::string());
}

// Every regular file of the directory, by name, with its bytes (symbolic
// links are left out: a test may point one at a file that must not be read).
using Snapshot = std::map<std::string, Bytes>;

inline Snapshot snapshot(const fixture::TempDir& dir)
{
    Snapshot files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.symlink_status().type() == std::filesystem::file_type::regular)
            files[entry.path().filename().string()] = fixture::read_file(entry.path());
    return files;
}

inline std::vector<std::string> changed_files(const Snapshot& before, const Snapshot& after)
{
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : after) {
        auto it = before.find(name);
        if (it == before.end() || it->second != bytes)
            changed.push_back(name);
    }
    for (const auto& [name, bytes] : before)
        if (after.find(name) == after.end())
            changed.push_back(name + " (gone)");
    return changed;
}

inline Bytes file_bytes(const fixture::TempDir& dir, const std::string& name)
{
    return fixture::read_file(dir / name);
}

// Part of a file, without reading the rest (MSGTXT.BBS may be 16 MiB).
inline Bytes file_range(const fixture::TempDir& dir, const std::string& name, std::uintmax_t offset,
                        std::size_t count)
{
    std::ifstream in(dir / name, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    Bytes bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

inline Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t count)
{
    return Bytes(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + count));
}

inline Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline std::int16_t s16(const Bytes& bytes, std::size_t offset)
{
    return static_cast<std::int16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

inline void put16(Bytes& bytes, std::size_t offset, int value)
{
    bytes.at(offset) = static_cast<unsigned char>(value & 0xFF);
    bytes.at(offset + 1) = static_cast<unsigned char>((value >> 8) & 0xFF);
}

// A length-prefixed field: the length byte, the characters, zero fill.
inline Bytes pstr_field(const std::string& text, std::size_t capacity)
{
    Bytes field(1 + capacity, 0);
    field[0] = static_cast<unsigned char>(text.size());
    std::copy(text.begin(), text.end(), field.begin() + 1);
    return field;
}

// The raw MSGTXT.BBS blocks that hold a text written from block 0 on: full
// blocks of 255 characters, each block's unused bytes zero.
inline Bytes text_blocks(const std::string& text)
{
    Bytes bytes;
    for (std::size_t done = 0; done < text.size(); done += 255) {
        std::size_t chunk = std::min<std::size_t>(255, text.size() - done);
        Bytes block(256, 0);
        block[0] = static_cast<unsigned char>(chunk);
        std::copy(text.begin() + static_cast<long>(done), text.begin() + static_cast<long>(done + chunk),
                  block.begin() + 1);
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    return bytes;
}

// The header record at position i of MSGHDR.BBS, raw.
inline Bytes header_record(const fixture::TempDir& dir, std::size_t i)
{
    return slice(file_bytes(dir, "MSGHDR.BBS"), 187 * i, 187);
}

// Limits the size of the files the program may write, as a full disk or a
// quota would; writes beyond it fail instead of raising SIGXFSZ. The limit is
// inherited by the program's process and lifted again at the end of the scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = SIG_DFL;
};

}  // namespace engine
