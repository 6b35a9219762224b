// The records of the five QuickBBS message base files, field by field, as
// they lie on disk. Every field is declared once, in file order, with its
// width and signedness; the static_asserts below hold each offset to the
// documented layout. Records are plain bytes (alignment 1, no padding), so a
// record is read and written as the object it is.
//
// MSGIDX.BBS, MSGHDR.BBS and MSGTOIDX.BBS are parallel arrays: record i of
// each describes the message at position i. A message's text is the run of
// block_count consecutive 256-byte blocks of MSGTXT.BBS from start_block on.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "records/little_endian.h"
#include "records/pstring.h"

namespace veldorin {

enum BaseFile : int { MSGINFO = 0, MSGIDX, MSGHDR, MSGTOIDX, MSGTXT, BASE_FILE_COUNT };

// The users' last-read pointers of the board software: per user, one 16-bit
// message number for each of the 200 boards.
inline constexpr const char* LASTREAD_FILE_NAME = "LASTREAD.BBS";

// The DOS names, which every text about a base file uses.
inline constexpr const char* BASE_FILE_NAMES[BASE_FILE_COUNT] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS",
                                                                 "MSGTOIDX.BBS", "MSGTXT.BBS"};

inline constexpr int BOARD_COUNT = 200;
inline constexpr std::size_t MAX_INDEX_RECORDS = 10000;

// The boards of a base are 1 to 200, each with its counter in MSGINFO.BBS;
// a message on any other board counts in the total only.
constexpr bool board_in_range(int board) noexcept
{
    return board >= 1 && board <= BOARD_COUNT;
}

// A message number 1 or more is a live message's; 0 and below stand for no
// message, -1 for one deleted.
constexpr bool live_number(std::int16_t number) noexcept
{
    return number >= 1;
}
inline constexpr std::int16_t DELETED_NUMBER = -1;

// msg_attr bits.
inline constexpr std::uint8_t ATTR_DELETED = 0x01;
inline constexpr std::uint8_t ATTR_NETMAIL_OUT = 0x06;
inline constexpr std::uint8_t ATTR_PRIVATE = 0x08;
inline constexpr std::uint8_t ATTR_FORWARDED = 0x80;
// net_attr bits.
inline constexpr std::uint8_t NETATTR_KILL_SENT = 0x01;

// The msg_attr of a message written from another (a netmail, a copy): the
// bits given, less the deleted bit. An original may carry that bit under a
// live index record and be forwarded all the same; a new message with it
// would be deleted at birth, exported by no tosser and shown by no reader.
constexpr std::uint8_t new_message_attr(unsigned bits) noexcept
{
    return static_cast<std::uint8_t>(bits & 0xFFu & ~unsigned{ATTR_DELETED});
}

struct LiveCount;

// MSGINFO.BBS: one record, the counters of the whole base.
struct MsgInfoRecord {
    little16_t low_msg;
    little16_t high_msg;
    little16_t active_total;
    little16_t board_active[BOARD_COUNT];  // board b (1 to 200) at index b - 1

    std::int16_t active_on(int board) const { return board_active[board - 1]; }
    void set_active_on(int board, std::int16_t count) { board_active[board - 1] = count; }
    // One message more (+1) or less (-1) on a board and in the total; a
    // board outside 1 to 200 has no counter of its own.
    void count_message(int board, int delta);
    // active_total and every board's counter set to the count (cut to 16
    // bits, as the fields hold them); low_msg and high_msg left as they are.
    void set_active(const LiveCount& live);
};

// MSGIDX.BBS: one record per message.
struct MsgIdxRecord {
    little16_t msg_number;  // 0 or negative: not a live message; -1 marks a deleted one
    std::uint8_t board;

    // Whether the record stands for a message of the base: whatever its
    // header holds, an index record that is not live is no message.
    bool live() const noexcept { return live_number(msg_number); }
    void mark_deleted() noexcept { msg_number = DELETED_NUMBER; }
};

// The live records of a run of index records, counted as MSGINFO.BBS counts
// its messages: each in the total, and on its board where board_in_range
// gives it a counter, as count_message counts. The counts are wide, so that
// a damaged base with more live records than a 16-bit counter reaches is
// told as it is.
struct LiveCount {
    long total = 0;
    std::array<long, BOARD_COUNT> on_board{};  // board b (1 to 200) at index b - 1
    // The highest and lowest live numbers and the first positions that carry
    // them; 0 and 0 when nothing is live.
    std::int16_t highest = 0, lowest = 0;
    std::size_t highest_at = 0, lowest_at = 0;

    long on(int board) const noexcept { return on_board[static_cast<std::size_t>(board - 1)]; }
    // Counts the record at `position` of the run when it is live.
    void count(const MsgIdxRecord& record, std::size_t position) noexcept;
};

// MSGHDR.BBS: one record per message.
struct MsgHdrRecord {
    little16_t msg_number;
    little16_t prev_reply;
    little16_t next_reply;
    ulittle16_t times_read;
    ulittle16_t start_block;
    ulittle16_t block_count;
    little16_t dest_net;
    little16_t dest_node;
    little16_t orig_net;
    little16_t orig_node;
    std::uint8_t dest_zone;
    std::uint8_t orig_zone;
    ulittle16_t cost;
    std::uint8_t msg_attr;
    std::uint8_t net_attr;
    std::uint8_t board;
    PascalString<5> post_time;
    PascalString<8> post_date;
    PascalString<35> to_name;  // these 36 bytes are also the message's MSGTOIDX.BBS record
    PascalString<35> from_name;
    PascalString<72> subject;

    // The header's own mark of a message removed from the base; the index
    // record may say so alone (see MsgIdxRecord::live).
    bool deleted() const noexcept { return (msg_attr & ATTR_DELETED) != 0; }

    // Every string field's length byte made sound, so that a header written
    // from a damaged one does not carry the damage on to its readers.
    void make_lengths_sound();
};

// MSGTOIDX.BBS: one record per message, the addressee.
struct MsgToIdxRecord {
    PascalString<35> to_name;
};

// MSGTXT.BBS: blocks of up to 255 characters.
struct MsgTxtBlock {
    std::uint8_t length;
    unsigned char text[255];
};

inline constexpr std::size_t MSGINFO_RECORD_SIZE = 406;
inline constexpr std::size_t MSGIDX_RECORD_SIZE = 3;
inline constexpr std::size_t MSGHDR_RECORD_SIZE = 187;
inline constexpr std::size_t MSGTOIDX_RECORD_SIZE = 36;
inline constexpr std::size_t MSGTXT_BLOCK_SIZE = 256;
inline constexpr std::size_t MSGTXT_BLOCK_CHARS = 255;
// block_count and start_block are 16 bits wide.
inline constexpr std::uint32_t MAX_TEXT_BLOCKS = 65536;

// Programs that change the base lock this byte of MSGINFO.BBS (one past its
// record) while they do, so that none sees another's work half done.
inline constexpr std::uint64_t MSGINFO_LOCK_OFFSET = 406;
// How long a program waits for that lock while another holds it before it
// gives up: long enough for any run of the board software to finish.
inline constexpr std::chrono::milliseconds BASE_LOCK_WAIT{60000};

// The record size of each base file, MSGTXT.BBS's block included.
inline constexpr std::size_t BASE_RECORD_SIZES[BASE_FILE_COUNT] = {
    MSGINFO_RECORD_SIZE, MSGIDX_RECORD_SIZE, MSGHDR_RECORD_SIZE, MSGTOIDX_RECORD_SIZE, MSGTXT_BLOCK_SIZE};

static_assert(sizeof(MsgInfoRecord) == MSGINFO_RECORD_SIZE);
static_assert(offsetof(MsgInfoRecord, high_msg) == 2);
static_assert(offsetof(MsgInfoRecord, active_total) == 4);
static_assert(offsetof(MsgInfoRecord, board_active) == 6);  // board b at 4 + 2b

static_assert(sizeof(MsgIdxRecord) == MSGIDX_RECORD_SIZE);
static_assert(offsetof(MsgIdxRecord, board) == 2);

static_assert(sizeof(MsgHdrRecord) == MSGHDR_RECORD_SIZE);
static_assert(offsetof(MsgHdrRecord, prev_reply) == 2);
static_assert(offsetof(MsgHdrRecord, next_reply) == 4);
static_assert(offsetof(MsgHdrRecord, times_read) == 6);
static_assert(offsetof(MsgHdrRecord, start_block) == 8);
static_assert(offsetof(MsgHdrRecord, block_count) == 10);
static_assert(offsetof(MsgHdrRecord, dest_net) == 12);
static_assert(offsetof(MsgHdrRecord, dest_node) == 14);
static_assert(offsetof(MsgHdrRecord, orig_net) == 16);
static_assert(offsetof(MsgHdrRecord, orig_node) == 18);
static_assert(offsetof(MsgHdrRecord, dest_zone) == 20);
static_assert(offsetof(MsgHdrRecord, orig_zone) == 21);
static_assert(offsetof(MsgHdrRecord, cost) == 22);
static_assert(offsetof(MsgHdrRecord, msg_attr) == 24);
static_assert(offsetof(MsgHdrRecord, net_attr) == 25);
static_assert(offsetof(MsgHdrRecord, board) == 26);
static_assert(offsetof(MsgHdrRecord, post_time) == 27);
static_assert(offsetof(MsgHdrRecord, post_date) == 33);
static_assert(offsetof(MsgHdrRecord, to_name) == 42);
static_assert(offsetof(MsgHdrRecord, from_name) == 78);
static_assert(offsetof(MsgHdrRecord, subject) == 114);

static_assert(sizeof(MsgToIdxRecord) == MSGTOIDX_RECORD_SIZE);
static_assert(sizeof(MsgTxtBlock) == MSGTXT_BLOCK_SIZE);

static_assert(std::is_trivially_copyable_v<MsgHdrRecord> && std::is_standard_layout_v<MsgHdrRecord>);
static_assert(alignof(MsgHdrRecord) == 1 && alignof(MsgInfoRecord) == 1 && alignof(MsgIdxRecord) == 1);

// A record's bytes, for reading and writing it whole.
template <typename Record>
unsigned char* bytes_of(Record& record)
{
    static_assert(std::is_trivially_copyable_v<Record> && alignof(Record) == 1);
    return reinterpret_cast<unsigned char*>(&record);
}
template <typename Record>
const unsigned char* bytes_of(const Record& record)
{
    static_assert(std::is_trivially_copyable_v<Record> && alignof(Record) == 1);
    return reinterpret_cast<const unsigned char*>(&record);
}

// MSGIDX.BBS held whole in memory: the records loaded, then those appended.
using IndexImage = std::array<MsgIdxRecord, MAX_INDEX_RECORDS>;

// The live records among `records` whole MSGIDX.BBS records laid end to end
// from `bytes` as the file holds them, each counted at its position in the
// file. `bytes` may be null when `records` is 0.
LiveCount count_live(const unsigned char* bytes, std::size_t records) noexcept;

}  // namespace veldorin
