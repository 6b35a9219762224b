// UTF-8 to code page 437: the table, the characters code page 437 lacks and
// the byte sequences that are no UTF-8.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "platform/cp437.h"

namespace {

using veldorin::utf8_to_cp437;

std::string utf8_of(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string shown(const std::string& text) { return ::testing::PrintToString(text); }

TEST(Cp437, EveryByteOfTheUpperHalfIsReachedFromItsOwnCharacterOnly)
{
    std::set<char32_t> seen;
    for (unsigned i = 0; i < 128; ++i) {
        char32_t c = veldorin::cp437_upper_half(i);
        SCOPED_TRACE(i + 0x80);
        EXPECT_GE(c, 0xA0u);  // no ASCII and no C1 control among them
        EXPECT_TRUE(seen.insert(c).second);
        EXPECT_EQ(utf8_to_cp437(utf8_of(c)), std::string(1, static_cast<char>(0x80 + i)));
    }
    std::string ascii;
    for (int c = 1; c < 0x80; ++c)
        ascii += static_cast<char>(c);
    EXPECT_EQ(utf8_to_cp437(ascii), ascii);
}

// The other way, for the log: every byte has its character, and a text
// comes back from UTF-8 as the bytes it was.
TEST(Cp437, EveryByteIsWrittenInUtf8AsItsCharacterAndReadBack)
{
    std::string every_byte;
    std::string expected;
    for (unsigned byte = 0; byte < 256; ++byte) {
        every_byte += static_cast<char>(byte);
        expected += byte < 0x80 ? std::string(1, static_cast<char>(byte)) : utf8_of(veldorin::cp437_upper_half(byte));
    }
    EXPECT_EQ(veldorin::cp437_to_utf8(every_byte), expected);
    EXPECT_EQ(utf8_to_cp437(veldorin::cp437_to_utf8(every_byte)), every_byte);
    EXPECT_EQ(veldorin::cp437_to_utf8("J\x81RGEN M\x9ALLER \xE1 \xC9\xCD\xBB"), "JüRGEN MÜLLER ß ╔═╗");
}

TEST(Cp437, PublishedPlacesOfTheLettersOfNames)
{
    struct Case {
        const char* utf8;
        unsigned char byte;
    };
    const Case cases[] = {
        {"ü", 0x81}, {"é", 0x82}, {"ä", 0x84}, {"å", 0x86}, {"ç", 0x87}, {"Ä", 0x8E}, {"É", 0x90},
        {"ö", 0x94}, {"Ö", 0x99}, {"Ü", 0x9A}, {"₧", 0x9E}, {"á", 0xA0}, {"ñ", 0xA4}, {"Ñ", 0xA5},
        {"░", 0xB0}, {"┤", 0xB4}, {"╬", 0xCE}, {"α", 0xE0}, {"ß", 0xE1}, {"µ", 0xE6}, {"Ω", 0xEA},
        {"·", 0xFA}, {"■", 0xFE}, {"\u00A0", 0xFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8_to_cp437(c.utf8), std::string(1, static_cast<char>(c.byte))) << c.utf8;
    EXPECT_EQ(utf8_to_cp437("Jürgen Müller"), "J\x81rgen M\x81ller");
    EXPECT_EQ(utf8_to_cp437("JÜRGEN MÜLLER"), "J\x9ARGEN M\x9ALLER");
    EXPECT_EQ(utf8_to_cp437(""), "");
}

TEST(Cp437, TextsWithoutACodePage437FormAreRefusedWhole)
{
    const std::string refused[] = {
        // Characters code page 437 does not have.
        "Łukasz", "Müller Łukasz", "€", "\u2126",  // the ohm sign, not the Greek omega at 0xEA
        "\xF0\x9F\x98\x80", "\u00C0", "\u0080",
        // No UTF-8: code page 437 or Latin-1 bytes, sequences cut short,
        // overlong forms, surrogates and values beyond U+10FFFF.
        "J\x81rgen", "J\xFCrgen", "\xC3", "M\xC3", "\xE2\x96", "\xC3\xC3\xBC", "\xC0\x80", "\xC1\x81",
        "\xE0\x83\xBC", "\xF0\x80\x81\x81", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
        "\xFF",
    };
    for (const std::string& text : refused)
        EXPECT_EQ(utf8_to_cp437(text), std::nullopt) << shown(text);
}

}  // namespace
