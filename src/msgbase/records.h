// Byte layouts of the five QuickBBS message base files and their string fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/endian.h"

namespace veldorin {

inline constexpr std::size_t MSGINFO_RECORD_SIZE = 406;
inline constexpr std::size_t MSGIDX_RECORD_SIZE = 3;
inline constexpr std::size_t MSGHDR_RECORD_SIZE = 187;
inline constexpr std::size_t MSGTOIDX_RECORD_SIZE = 36;
inline constexpr std::size_t MSGTXT_BLOCK_SIZE = 256;
inline constexpr std::size_t MSGTXT_BLOCK_CHARS = 255;
inline constexpr std::size_t MAX_INDEX_RECORDS = 10000;
inline constexpr int BOARD_COUNT = 200;

inline constexpr std::uint8_t ATTR_DELETED = 0x01;
inline constexpr std::uint8_t ATTR_NETMAIL_OUT = 0x06;
inline constexpr std::uint8_t ATTR_PRIVATE = 0x08;
inline constexpr std::uint8_t ATTR_FORWARDED = 0x80;
inline constexpr std::uint8_t NETATTR_KILL_SENT = 0x01;

// Length-prefixed field to bytes: a length byte of 1 to 127 gives that many
// bytes, never more than the field's capacity (a damaged length byte is cut);
// 0 and 128 to 255 give the empty string. Bytes are copied as they stand, NULs
// included; callers that print use until_nul().
std::string pstr_to_cstr(const unsigned char* field, std::size_t capacity);

// Text to a length-prefixed field of 1 + capacity bytes: the text is cut to
// the capacity and the rest of the field is zero-filled.
void cstr_to_pstr(unsigned char* field, std::string_view text, std::size_t capacity);

// The C-string reading of bytes: everything before the first NUL.
std::string until_nul(const std::string& bytes);

// One MSGHDR.BBS record, kept as its raw bytes so that a copy keeps every byte
// of the original, including what stands behind the counted characters.
struct MsgHdrRecord {
    std::array<unsigned char, MSGHDR_RECORD_SIZE> bytes{};

    static constexpr std::size_t POST_TIME = 27, POST_TIME_CAPACITY = 5;
    static constexpr std::size_t POST_DATE = 33, POST_DATE_CAPACITY = 8;
    static constexpr std::size_t TO_NAME = 42, TO_NAME_CAPACITY = 35;
    static constexpr std::size_t FROM_NAME = 78, FROM_NAME_CAPACITY = 35;
    static constexpr std::size_t SUBJECT = 114, SUBJECT_CAPACITY = 72;

    std::int16_t msg_number() const { return read_s16le(&bytes[0]); }
    void set_msg_number(std::int16_t v) { write_s16le(&bytes[0], v); }
    void set_prev_reply(std::int16_t v) { write_s16le(&bytes[2], v); }
    void set_next_reply(std::int16_t v) { write_s16le(&bytes[4], v); }
    std::uint16_t start_block() const { return read16le(&bytes[8]); }
    void set_start_block(std::uint16_t v) { write16le(&bytes[8], v); }
    std::uint16_t block_count() const { return read16le(&bytes[10]); }
    void set_block_count(std::uint16_t v) { write16le(&bytes[10], v); }
    void set_dest_net(std::int16_t v) { write_s16le(&bytes[12], v); }
    void set_dest_node(std::int16_t v) { write_s16le(&bytes[14], v); }
    void set_orig_net(std::int16_t v) { write_s16le(&bytes[16], v); }
    void set_orig_node(std::int16_t v) { write_s16le(&bytes[18], v); }
    void set_dest_zone(std::uint8_t v) { bytes[20] = v; }
    void set_orig_zone(std::uint8_t v) { bytes[21] = v; }
    std::uint8_t msg_attr() const { return bytes[24]; }
    void set_msg_attr(std::uint8_t v) { bytes[24] = v; }
    std::uint8_t net_attr() const { return bytes[25]; }
    void set_net_attr(std::uint8_t v) { bytes[25] = v; }
    std::uint8_t board() const { return bytes[26]; }
    void set_board(std::uint8_t v) { bytes[26] = v; }

    const unsigned char* field(std::size_t offset) const { return &bytes[offset]; }
    std::string post_date() const { return pstr_to_cstr(field(POST_DATE), POST_DATE_CAPACITY); }
    std::string to_name() const { return pstr_to_cstr(field(TO_NAME), TO_NAME_CAPACITY); }
    std::string from_name() const { return pstr_to_cstr(field(FROM_NAME), FROM_NAME_CAPACITY); }
    std::string subject() const { return pstr_to_cstr(field(SUBJECT), SUBJECT_CAPACITY); }
};
static_assert(sizeof(MsgHdrRecord) == MSGHDR_RECORD_SIZE);

// MSGINFO.BBS: the counters of the whole base.
struct MsgInfoRecord {
    std::array<unsigned char, MSGINFO_RECORD_SIZE> bytes{};

    std::int16_t high_msg() const { return read_s16le(&bytes[2]); }
    void set_high_msg(std::int16_t v) { write_s16le(&bytes[2], v); }
    std::int16_t active_total() const { return read_s16le(&bytes[4]); }
    void set_active_total(std::int16_t v) { write_s16le(&bytes[4], v); }
    // Board b (1 to 200) has its counter at offset 4 + 2b.
    std::int16_t board_active(int board) const { return read_s16le(&bytes[4 + 2 * board]); }
    void set_board_active(int board, std::int16_t v) { write_s16le(&bytes[4 + 2 * board], v); }

    // Counts one message more (+1) or less (-1) on a board, and in the total.
    void count_message(int board, int delta);
};
static_assert(sizeof(MsgInfoRecord) == MSGINFO_RECORD_SIZE);

// MSGIDX.BBS held whole: 10000 slots of a message number and a board.
struct IndexImage {
    std::array<unsigned char, MAX_INDEX_RECORDS * MSGIDX_RECORD_SIZE> bytes{};

    std::int16_t msg_number(std::size_t i) const { return read_s16le(&bytes[3 * i]); }
    void set_msg_number(std::size_t i, std::int16_t v) { write_s16le(&bytes[3 * i], v); }
    std::uint8_t board(std::size_t i) const { return bytes[3 * i + 2]; }
    void set_board(std::size_t i, std::uint8_t v) { bytes[3 * i + 2] = v; }
};
static_assert(sizeof(IndexImage) == MAX_INDEX_RECORDS * MSGIDX_RECORD_SIZE);

// The 36-byte MSGTOIDX.BBS record of a message.
using MsgToIdxRecord = std::array<unsigned char, MSGTOIDX_RECORD_SIZE>;

// The ASCII upper-case form: a to z become A to Z, no other byte changes.
std::string to_upper_ascii(std::string text);

}  // namespace veldorin
