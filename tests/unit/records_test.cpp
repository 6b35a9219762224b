// The record types against bytes written out by hand from the documented
// layout, both ways: fields set give these bytes, these bytes give the fields.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "records/base_records.h"
#include "records/config_record.h"

namespace {

using namespace veldorin;
using Bytes = std::vector<unsigned char>;

// Copies the record's whole storage through bytes_of, sizeof record bytes of it, so a comparison
// also covers bytes the test never set. The tests start from value-initialised records for that
// reason: whatever they leave alone is expected as zero.
template <typename Record>
Bytes bytes(const Record& record)
{
    const unsigned char* p = bytes_of(record);
    return Bytes(p, p + sizeof record);
}

// The way back from bytes() to a record. The size check does not stop the function, and the copy
// takes sizeof record bytes in any case, so the vector handed in must be at least that long.
template <typename Record>
Record from(const Bytes& golden)
{
    Record record{};
    EXPECT_EQ(golden.size(), sizeof record);
    std::memcpy(bytes_of(record), golden.data(), sizeof record);
    return record;
}

// `size` zero bytes with the given runs laid in at their offsets.
Bytes golden(std::size_t size, const std::vector<std::pair<std::size_t, Bytes>>& runs)
{
    Bytes out(size, 0);
    // Each run must end within `size`, as nothing here grows the vector; where runs overlap, the
    // later one stays.
    for (const auto& [offset, run] : runs)
        std::copy(run.begin(), run.end(), out.begin() + static_cast<long>(offset));
    return out;
}

TEST(PstrToCstr, LengthByteDecidesWhatIsRead)
{
    struct Case {
        Bytes field;
        std::size_t capacity;
        std::string expected;
    };
    // The length byte alone decides: 0x80 and 0xFF, with the top bit set, read as empty just like
    // 0, and a zero byte among the counted characters is kept as a character.
    const Case cases[] = {
        {{0, 'A', 'B'}, 35, ""},
        {{0x80, 'A', 'B'}, 35, ""},
        {{0xFF, 'A', 'B'}, 35, ""},
        {{2, 'A', 'B', 'C'}, 35, "AB"},
        {{3, 'A', 0, 'C'}, 35, std::string("A\0C", 3)},
        // A damaged length byte above the capacity is cut to the capacity.
        {{5, 'A', 'B', 'C', 'D', 'E'}, 3, "ABC"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pstr_to_cstr(c.field.data(), c.capacity), c.expected);
}

TEST(CstrToPstr, FillsTheFieldWithZeroes)
{
    unsigned char field[36];
    // The 0xAA filling makes any byte left unwritten show up. The second call then runs over the
    // field that still holds "Deleted", so an empty text has to clear the old characters too.
    std::fill(std::begin(field), std::end(field), 0xAA);
    cstr_to_pstr(field, "Deleted", 35);
    EXPECT_EQ(Bytes(field, field + 36), golden(36, {{0, {7, 'D', 'e', 'l', 'e', 't', 'e', 'd'}}}));
    cstr_to_pstr(field, "", 35);
    EXPECT_EQ(Bytes(field, field + 36), Bytes(36, 0));
}

TEST(RecordLayout, MsgInfo)
{
    // Words lie low byte first, so 0x1234 is 34 12. The count of board n stands at 6 + 2 * (n -
    // 1): board 200 at 404, which makes the record 406 bytes long.
    const Bytes expected = golden(406, {{0, {0x01, 0x00}},    // low_msg 1
                                        {2, {0xFF, 0x7F}},    // high_msg 32767
                                        {4, {0xFE, 0xFF}},    // active_total -2
                                        {6, {0x34, 0x12}},    // board 1
                                        {404, {0x00, 0x80}}}  // board 200: -32768
    );
    MsgInfoRecord info{};
    info.low_msg = 1;
    info.high_msg = 32767;
    info.active_total = -2;
    info.set_active_on(1, 0x1234);
    info.set_active_on(200, -32768);
    EXPECT_EQ(bytes(info), expected);

    MsgInfoRecord read = from<MsgInfoRecord>(expected);
    EXPECT_EQ(read.low_msg, 1);
    EXPECT_EQ(read.high_msg, 32767);
    EXPECT_EQ(read.active_total, -2);
    EXPECT_EQ(read.active_on(1), 0x1234);
    EXPECT_EQ(read.active_on(200), -32768);

    // A board outside 1 to 200 counts in the total only.
    read.count_message(0, +1);
    read.count_message(201, +1);
    read.count_message(1, -1);
    // From -2, the two boards outside the range add 1 each and board 1 takes 1 away: -2 + 1 + 1 -
    // 1 = -1. Board 1 itself only sees the last step, 0x1234 to 0x1233.
    EXPECT_EQ(read.active_total, -1);
    EXPECT_EQ(read.active_on(1), 0x1233);
}

TEST(RecordLayout, MsgIdx)
{
    // Three bytes in all, so the board byte must follow the word without padding. Below, 39 30 is
    // 0x3039, or 12345.
    const Bytes expected = {0xFF, 0xFF, 0xC8};  // -1 on board 200
    MsgIdxRecord record{};
    record.msg_number = -1;
    record.board = 200;
    EXPECT_EQ(bytes(record), expected);
    MsgIdxRecord read = from<MsgIdxRecord>({0x39, 0x30, 0x05});
    EXPECT_EQ(read.msg_number, 12345);
    EXPECT_EQ(read.board, 5);
}

TEST(RecordLayout, MsgHdr)
{
    // The first run is 27 bytes: ten words, two zone bytes, the cost word and three single bytes.
    // The strings follow without gaps, each a length byte and its capacity: 27 + 6 = 33, 33 + 9 =
    // 42, then two of 36 bytes to 114, and the subject's 73 bytes end the record at 187.
    const Bytes expected = golden(
        187, {{0, {0x0A, 0x00,     // msg_number 10
                   0xF6, 0xFF,     // prev_reply -10
                   0x00, 0x01,     // next_reply 256
                   0x03, 0x00,     // times_read 3
                   0xFF, 0xFF,     // start_block 65535
                   0x02, 0x00,     // block_count 2
                   0x36, 0x01,     // dest_net 310
                   0x07, 0x00,     // dest_node 7
                   0x79, 0x02,     // orig_net 633
                   0x04, 0x00,     // orig_node 4
                   0x02,           // dest_zone 2
                   0x03,           // orig_zone 3
                   0x64, 0x00,     // cost 100
                   0x88,           // msg_attr
                   0x01,           // net_attr
                   0x05}},         // board 5
              {27, {5, '1', '4', ':', '3', '0'}},
              {33, {8, '1', '2', '-', '2', '4', '-', '2', '6'}},
              {42, {8, 'J', 'o', 'h', 'n', ' ', 'D', 'o', 'e'}},
              {78, {5, 'S', 'y', 's', 'o', 'p'}},
              {114, {2, 'H', 'i'}}});
    MsgHdrRecord h{};
    h.msg_number = 10;
    h.prev_reply = -10;
    h.next_reply = 256;
    h.times_read = 3;
    h.start_block = 65535;
    h.block_count = 2;
    h.dest_net = 310;
    h.dest_node = 7;
    h.orig_net = 633;
    h.orig_node = 4;
    h.dest_zone = 2;
    h.orig_zone = 3;
    h.cost = 100;
    h.msg_attr = 0x88;
    h.net_attr = 0x01;
    h.board = 5;
    h.post_time.set("14:30");
    h.post_date.set("12-24-26");
    h.to_name.set("John Doe");
    h.from_name.set("Sysop");
    h.subject.set("Hi");
    EXPECT_EQ(bytes(h), expected);

    MsgHdrRecord read = from<MsgHdrRecord>(expected);
    EXPECT_EQ(read.prev_reply, -10);
    // FF FF is 65535 here, where the same two bytes in MsgIdxRecord's msg_number are -1: the block
    // number is unsigned.
    EXPECT_EQ(read.start_block, 65535);
    EXPECT_EQ(read.orig_net, 633);
    EXPECT_EQ(read.to_name.get(), "John Doe");
    EXPECT_EQ(read.subject.get(), "Hi");
    // The addressee record is the header's to_name field, byte for byte.
    EXPECT_EQ(Bytes(read.to_name.field(), read.to_name.field() + MSGTOIDX_RECORD_SIZE),
              Bytes(expected.begin() + 42, expected.begin() + 78));
}

TEST(RecordLayout, MsgToIdxAndTextBlock)
{
    MsgToIdxRecord deleted{};
    deleted.to_name.set("Deleted");
    EXPECT_EQ(bytes(deleted), golden(36, {{0, {7, 'D', 'e', 'l', 'e', 't', 'e', 'd'}}}));

    // The text starts behind the length byte, so text[254] is byte 255, the last of the block. It
    // can be read whatever the length says, here 3.
    MsgTxtBlock block = from<MsgTxtBlock>(golden(256, {{0, {3, 'a', 'b', 'c'}}, {255, {'z'}}}));
    EXPECT_EQ(block.length, 3);
    EXPECT_EQ(block.text[0], 'a');
    EXPECT_EQ(block.text[254], 'z');
}

TEST(RecordLayout, Config)
{
    // The name of board n starts at 1911 + 39 * (n - 1). Board 200 therefore starts at 9672, and
    // its 39 bytes end exactly at 9711, the size of the image.
    Bytes image = golden(9711, {{598, {0x02}},          // zone 2
                                {600, {0x36, 0x01}},    // net 310
                                {602, {0xFF, 0xFF}},    // node -1
                                {624, {0x01}},          // netmail board 1
                                {1911, {7, 'N', 'e', 't', 'm', 'a', 'i', 'l'}},       // board 1
                                {1911 + 39 * 4, {3, 'F', 'i', 'v'}},                 // board 5
                                {1911 + 39 * 199, {20, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                                                   'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T'}}});
    auto config = std::make_unique<ConfigRecord>();
    std::memcpy(bytes_of(*config), image.data(), image.size());
    EXPECT_EQ(config->own_zone, 2);
    EXPECT_EQ(config->own_net, 310);
    EXPECT_EQ(config->own_node, -1);
    EXPECT_EQ(config->netmail_board, 1);
    EXPECT_EQ(config->board_name(1), "Netmail");
    EXPECT_EQ(config->board_name(5), "Fiv");
    EXPECT_EQ(config->board_name(2), "");
    // Names are served up to 16 characters.
    EXPECT_EQ(config->board_name(200), "ABCDEFGHIJKLMNOP");
}

// Liveness is read from the number's two bytes as the file holds them: the
// high byte carries the sign, so 0x80 0x00 (128) is live and 0x00 0x80
// (-32768) is not.
TEST(RecordRules, IndexRecordLiveFromItsNumber)
{
    struct Case {
        Bytes record;
        bool live;
    };
    const Case cases[] = {
        {{0x01, 0x00, 5}, true},    // 1
        {{0x80, 0x00, 5}, true},    // 128
        {{0xFF, 0x7F, 5}, true},    // 32767
        {{0x00, 0x00, 5}, false},   // 0
        {{0xFF, 0xFF, 5}, false},   // -1, deleted
        {{0xFE, 0xFF, 5}, false},   // -2, damaged
        {{0x00, 0x80, 5}, false},   // -32768
    };
    for (const Case& c : cases) {
        MsgIdxRecord record = from<MsgIdxRecord>(c.record);
        EXPECT_EQ(record.live(), c.live) << record.msg_number;
        EXPECT_EQ(live_number(record.msg_number), c.live);
    }

    MsgIdxRecord record = from<MsgIdxRecord>({0x39, 0x30, 200});
    record.mark_deleted();
    EXPECT_EQ(bytes(record), (Bytes{0xFF, 0xFF, 200}));
    EXPECT_FALSE(record.live());
}

TEST(RecordRules, HeaderDeletedByItsOwnBitOnly)
{
    const std::pair<std::uint8_t, bool> cases[] = {
        {0x00, false}, {0x01, true}, {0x81, true}, {0xFF, true}, {0xFE, false}, {ATTR_FORWARDED, false}};
    for (const auto& [msg_attr, deleted] : cases) {
        MsgHdrRecord h{};
        h.msg_attr = msg_attr;
        EXPECT_EQ(h.deleted(), deleted) << int{msg_attr};
    }
}

TEST(RecordRules, BoardsOneTo200HaveACounter)
{
    for (int board : {1, 2, 199, 200})
        EXPECT_TRUE(board_in_range(board)) << board;
    for (int board : {-1, 0, 201, 255})
        EXPECT_FALSE(board_in_range(board)) << board;
}

// Index records laid end to end as MSGIDX.BBS holds them.
Bytes index_file(const std::vector<std::pair<std::int16_t, std::uint8_t>>& records)
{
    Bytes out;
    for (const auto& [number, board] : records) {
        MsgIdxRecord record{};
        record.msg_number = number;
        record.board = board;
        const Bytes one = bytes(record);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

TEST(LiveCount, CountsTheLiveRecordsOnTheirBoards)
{
    // Dead records on board 7 count nowhere; live ones on boards 0 and 250
    // count in the total only.
    const Bytes file = index_file({{5, 1}, {-1, 7}, {9, 2}, {0, 7}, {3, 0}, {9, 250}, {3, 200}, {-2, 7}, {4, 1}});
    const LiveCount live = count_live(file.data(), file.size() / MSGIDX_RECORD_SIZE);
    EXPECT_EQ(live.total, 6);
    EXPECT_EQ(live.on(1), 2);
    EXPECT_EQ(live.on(2), 1);
    EXPECT_EQ(live.on(7), 0);
    EXPECT_EQ(live.on(200), 1);
    // The first position of each, where a number repeats.
    EXPECT_EQ(live.highest, 9);
    EXPECT_EQ(live.highest_at, 2u);
    EXPECT_EQ(live.lowest, 3);
    EXPECT_EQ(live.lowest_at, 4u);

    // A record part-way through the bytes is not read.
    const LiveCount first_two = count_live(file.data(), 2);
    EXPECT_EQ(first_two.total, 1);
    EXPECT_EQ(first_two.highest, 5);
    EXPECT_EQ(first_two.lowest, 5);

    const LiveCount none = count_live(nullptr, 0);
    EXPECT_EQ(none.total, 0);
    EXPECT_EQ(none.highest, 0);
    EXPECT_EQ(none.lowest, 0);
}

// The count set into MSGINFO.BBS gives the counters that posting each live
// message one by one gives, so that a recount and a run agree.
TEST(LiveCount, SetsTheCountersCountMessageKeeps)
{
    const std::vector<std::pair<std::int16_t, std::uint8_t>> records = {
        {1, 1}, {2, 200}, {-1, 200}, {3, 0}, {4, 201}, {5, 1}, {0, 3}, {6, 3}};
    MsgInfoRecord posted{};
    for (const auto& [number, board] : records)
        if (live_number(number))
            posted.count_message(board, +1);

    const Bytes file = index_file(records);
    MsgInfoRecord recounted{};
    recounted.low_msg = 17;
    recounted.high_msg = 42;
    recounted.active_total = 99;
    recounted.set_active_on(3, 99);
    recounted.set_active(count_live(file.data(), records.size()));
    EXPECT_EQ(recounted.low_msg, 17);
    EXPECT_EQ(recounted.high_msg, 42);
    recounted.low_msg = 0;
    recounted.high_msg = 0;
    EXPECT_EQ(bytes(recounted), bytes(posted));
}

// A count beyond what the 16-bit counters hold is set as they wrap it.
TEST(LiveCount, SetIntoTheCountersCutTo16Bits)
{
    LiveCount live;
    live.total = 70000;
    live.on_board[0] = 32768;
    MsgInfoRecord info{};
    info.set_active(live);
    EXPECT_EQ(info.active_total, 4464);
    EXPECT_EQ(info.active_on(1), -32768);
    EXPECT_EQ(info.active_on(2), 0);
}

}  // namespace
