// Bases to pack, described message by message, and what a pack must make of
// them, worked out here from the description alone: the kept messages
// written afresh by the fixture builder (which lays their texts out one
// after the other, in order), the queues and last-read pointers mapped by
// the rules as a sysop reads them. None of it uses the packer's code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board_builder.h"
#include "run_binary.h"

namespace fixture {

// How a message of a base to pack stands.
enum class Gone : std::uint8_t {
    kept,
    deleted,      // as veldorin deletes: index number -1 and the header's deleted bit
    index_dead,   // index number -1, the header not marked
    index_zero,   // index number 0
    header_bit,   // the header's deleted bit under a live index number
};

struct PackMessage {
    std::uint8_t board = 2;
    std::size_t text = 40;  // characters: 255 fill a block
    Gone gone = Gone::kept;
    std::int16_t reply_to = 0, next_reply = 0;
    std::uint8_t msg_attr = 0;
};

struct PackBase {
    std::vector<PackMessage> messages;
    std::int16_t first_number = 1;  // the messages are numbered from here on, one by one
    std::int16_t number_step = 1;
    // Blocks that no header uses, put into MSGTXT.BBS before the block at
    // the given number of the base as laid out (at the end for its size).
    std::vector<std::pair<std::size_t, std::size_t>> unused_blocks;
    std::optional<std::vector<std::uint16_t>> netmail, echomail;
    bool queues_odd_byte = false;  // each queue ends in a part entry of one byte
    // LASTREAD.BBS: each user's pointers by board (1 to 200); then as many
    // bytes of a part record.
    std::optional<std::vector<std::map<int, std::uint16_t>>> lastread;
    std::size_t lastread_part_bytes = 0;
};

// The files a pack may change, by name.
inline const char* const PACKED_FILES[] = {"MSGINFO.BBS", "MSGIDX.BBS",   "MSGHDR.BBS",  "MSGTOIDX.BBS",
                                           "MSGTXT.BBS",  "NETMAIL.BBS", "ECHOMAIL.BBS", "LASTREAD.BBS"};

// Writes the base (and CONFIG.BBS) into `dir`.
void write_pack_base(const PackBase& base, const std::filesystem::path& dir);

// What the files of PACKED_FILES that the base has must hold after a pack.
std::map<std::string, std::string> packed_files(const PackBase& base, bool renumber);

// Those files as they are in `dir`.
std::map<std::string, std::string> packed_files_in(const std::filesystem::path& dir);

// A base that every kind of change of a pack meets: removals of each kind
// at the start, in the middle and at the end, unused blocks, texts of many
// blocks and of none, reply links, both queues and three users' pointers.
PackBase representative_pack_base();

// Runs the built veldorin-pack in `dir`, bound by permission bits if asked
// (see run_program_at).
RunResult run_pack(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                   bool bound_by_permissions = false);
RunResult run_pack(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                   const RunOptions& options);

}  // namespace fixture
