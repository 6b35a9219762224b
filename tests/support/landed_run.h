// The writes of a forwarding run that keeps no journal, one file-system call
// each and in their order, so that a test can leave what such a run leaves
// when it is killed after any of them.
//
// For each message forwarded, in job order: the netmail and then the copy,
// each as its text blocks, its header and its addressee record appended at
// the ends of MSGTXT.BBS, MSGHDR.BBS and MSGTOIDX.BBS; then the original's
// header rewritten (kept: the forwarded bit added; deleted: only the deleted
// bit left) and, when deleted, its addressee record overwritten with
// "Deleted". Only after the last message were MSGINFO.BBS and MSGIDX.BBS
// written, each whole. A run killed after k writes left the first k on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

struct Forwarding {
    std::size_t position = 0;                   // the original's index position
    std::optional<std::uint8_t> netmail_board;  // a netmail into this board ...
    std::int16_t dest_net = 0, dest_node = 0;   // ... to this node of zone 2, from 2:310/4
    std::optional<std::uint8_t> copy_board;     // a copy into this board
    bool delete_original = false;
};

struct LandedWrite {
    std::string file;  // the DOS name, as the fixtures write it
    std::uint64_t offset = 0;
    std::vector<unsigned char> bytes;
    std::string what;  // for test traces: "header of the copy of position 3"
};

// A netmail or copy that the run appended.
struct AppendedMessage {
    std::size_t forwarding = 0;  // which entry of the job it was written for
    std::int16_t number = 0;
    std::uint8_t board = 0;
    std::size_t position = 0;      // its header's record in MSGHDR.BBS
    std::size_t header_write = 0;  // the write of its header, in LandedRun::writes
};

struct LandedRun {
    std::vector<LandedWrite> writes;
    std::vector<AppendedMessage> appended;
    std::vector<std::size_t> disposal_write;  // per job entry: the write of the original's header
};

// The writes of `job` on the base in `dir` as it stands; writes nothing.
LandedRun plan_landed_run(const std::filesystem::path& dir, const std::vector<Forwarding>& job);

// Makes the first `count` writes of `run` in `dir`. With `torn`, the last of
// them moves only the first half of its bytes, as a write cut short does.
void make_landed_writes(const std::filesystem::path& dir, const LandedRun& run, std::size_t count,
                        bool torn = false);

}  // namespace fixture
