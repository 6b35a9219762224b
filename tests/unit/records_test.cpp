// String field conversions and counter offsets of the message base records.
#include <gtest/gtest.h>

#include "msgbase/records.h"

namespace {

using namespace veldorin;

TEST(PstrToCstr, LengthByteDecidesWhatIsRead)
{
    struct Case {
        std::vector<unsigned char> field;
        std::size_t capacity;
        std::string expected;
    };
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
    std::fill(std::begin(field), std::end(field), 0xAA);
    cstr_to_pstr(field, "Deleted", 35);
    EXPECT_EQ(field[0], 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field + 1), 7), "Deleted");
    for (int i = 8; i < 36; ++i)
        EXPECT_EQ(field[i], 0) << i;

    cstr_to_pstr(field, "", 35);
    for (unsigned char b : field)
        EXPECT_EQ(b, 0);
}

TEST(MsgInfoRecord, BoardCountersLieAtFourPlusTwiceTheBoard)
{
    MsgInfoRecord info;
    info.set_board_active(1, 0x0102);
    info.set_board_active(200, 0x0304);
    EXPECT_EQ(info.bytes[6], 0x02);
    EXPECT_EQ(info.bytes[7], 0x01);
    EXPECT_EQ(info.bytes[404], 0x04);
    EXPECT_EQ(info.bytes[405], 0x03);
}

}  // namespace
