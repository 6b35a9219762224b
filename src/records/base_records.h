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

// msg_attr bits.
inline constexpr std::uint8_t ATTR_DELETED = 0x01;
inline constexpr std::uint8_t ATTR_NETMAIL_OUT = 0x06;
inline constexpr std::uint8_t ATTR_PRIVATE = 0x08;
inline constexpr std::uint8_t ATTR_FORWARDED = 0x80;
// net_attr bits.
inline constexpr std::uint8_t NETATTR_KILL_SENT = 0x01;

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
};

// MSGIDX.BBS: one record per message.
struct MsgIdxRecord {
    little16_t msg_number;  // 0 or negative: not a live message; -1 marks a deleted one
    std::uint8_t board;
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

}  // namespace veldorin
