// The pack planner: from the base as read to the files as the pack leaves
// them, and what it tells of each message removed or kept.
//
// Invariants of a plan:
// - Only a base that check_base finds consistent is planned, its
//   export queues read; the plan reads nothing else.
// - A message is removed when its index number is not live (0 or -1) or its
//   header carries the deleted bit; every other keeps its order, its index,
//   header and addressee records and its text blocks byte for byte, apart
//   from the header's start block (its text moves up) and, when
//   renumbering, its number and reply links.
// - MSGTXT.BBS holds the kept messages' texts and nothing else, in index
//   order, each text a run of its own.
// - Each file's new content is a list of pieces: runs of bytes the plan
//   made, or runs of the old MSGTXT.BBS as read, which the plan never
//   copies. The first byte that changes is known, so that only what lies
//   behind it is kept in the journal and written.
// - A plan of a packed base changes nothing: packing is idempotent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "baseview/base_image.h"
#include "journal/journal_format.h"
#include "records/export_queue.h"

namespace veldorin::pack {

// The files a pack rewrites: the five base files by their BaseFile number,
// then the export queues, then the users' last-read pointers.
enum PackedFile : int { NETMAIL_QUEUE = BASE_FILE_COUNT, ECHOMAIL_QUEUE, LASTREAD, PACKED_FILE_COUNT };

const char* packed_file_name(int file);
FileRole packed_file_role(int file);

// LASTREAD.BBS: per user, the 200 last-read message numbers of boards 1 to
// 200, little-endian 16-bit.
inline constexpr std::size_t LASTREAD_USER_SIZE = 2 * BOARD_COUNT;

// A file beside the base that the pack may rewrite, as read.
struct SideFile {
    bool present = false;
    std::string name;  // its entry in the directory
    BoardFile file;
};

// Finds and reads LASTREAD.BBS as veldorin finds the base files, taking it
// as the file it is (a symbolic link in its place is not followed). Absent:
// present is false. Throws an Error of kind file when it cannot be read.
SideFile read_lastread(FileSystem& files, const std::string& directory);

// A run of bytes of a file's new content.
struct Piece {
    const unsigned char* bytes = nullptr;
    std::size_t count = 0;
};

// One file as the pack leaves it.
struct NewFile {
    bool present = false;       // the file is there to be rewritten
    const BoardFile* before = nullptr;
    std::vector<unsigned char> made;  // bytes the plan made, which pieces point into
    std::vector<Piece> pieces;        // the new content, in order
    std::uint64_t size_after = 0;
    // The first byte of the new content that differs from the old, or the
    // old size where only a cut changes it.
    std::uint64_t first_change = 0;

    bool changed() const noexcept { return present && (size_after != before->size() || first_change < size_after); }
};

struct RemovedMessage {
    std::size_t position = 0;
    std::int16_t index_number = 0;
    std::int16_t header_number = 0;
    std::uint8_t board = 0;
    std::uint16_t start_block = 0, block_count = 0;
    bool marked_deleted = false;
};

struct KeptMessage {
    std::size_t old_position = 0, new_position = 0;
    std::int16_t old_number = 0, new_number = 0;
    std::uint8_t board = 0;
    std::uint16_t old_start = 0, new_start = 0, block_count = 0;
    std::int16_t old_reply_to = 0, new_reply_to = 0;
    std::int16_t old_next_reply = 0, new_next_reply = 0;

    bool changes() const noexcept
    {
        return old_position != new_position || old_number != new_number || old_start != new_start ||
               old_reply_to != new_reply_to || old_next_reply != new_next_reply;
    }
};

// Blocks that no header uses, kept or removed.
struct UnusedBlocks {
    std::size_t start = 0, count = 0;
};

struct CounterChange {
    std::string name;
    std::int16_t from = 0, to = 0;
};

struct QueueReport {
    std::size_t entries = 0;
    std::size_t of_removed = 0;  // entries of removed messages, dropped
    std::size_t beyond = 0;      // entries beyond MSGHDR.BBS, dropped
    std::size_t moved = 0;       // entries mapped to another position
};

struct LastReadReport {
    std::size_t users = 0;         // whole 400-byte records
    std::size_t part_bytes = 0;    // bytes of a part record behind them
    std::size_t pointers = 0;      // whole 16-bit pointers, part record included
    std::size_t changed = 0;
};

struct PackPlan {
    bool renumber = false;
    std::size_t messages_before = 0;
    std::size_t blocks_before = 0, blocks_after = 0;
    std::vector<RemovedMessage> removed;
    std::vector<KeptMessage> kept;
    std::vector<UnusedBlocks> unused;
    std::vector<CounterChange> counters;
    std::array<QueueReport, EXPORT_QUEUE_COUNT> queues{};
    LastReadReport lastread;
    std::array<NewFile, PACKED_FILE_COUNT> files{};

    bool nothing_to_pack() const noexcept;
};

// Why the consistent `base` cannot be packed as asked, "" when it can:
// - the kept texts would not fit the 65536 blocks that 16-bit block numbers
//   reach (only where kept headers share blocks, each then getting its own);
// - renumbering more messages than 16-bit numbers reach;
// - renumbering with LASTREAD.BBS present, whose pointers are mapped by
//   number: sound only while the kept messages' numbers rise through the
//   index, as the new ones will.
std::string pack_refusal(const BaseImage& base, const SideFile& lastread, bool renumber);

// Plans the pack of `base`, which check_base finds consistent and whose
// present queues were read; `lastread` is read only when renumbering. The
// plan points into `base`, which must outlive it.
PackPlan plan_pack(const BaseImage& base, const SideFile& lastread, bool renumber);

// The lines veldorin-pack prints for the plan, each without its newline,
// the summary last.
void plan_lines(const PackPlan& plan, bool dry_run, const std::function<void(const std::string&)>& line);

}  // namespace veldorin::pack
