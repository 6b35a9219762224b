// The published mapping of code page 437's upper half and a strict UTF-8 reader.
#include "platform/cp437.h"

#include <cstdint>

namespace veldorin {

namespace {

// Bytes 0x80 to 0xFF: accented letters, currency and Greek, box drawing,
// mathematical signs, and the no-break space at 0xFF.
constexpr char16_t UPPER_HALF[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80 Ç ü é â ä à å ç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88 ê ë è ï î ì Ä Å
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90 É æ Æ ô ö ò û ù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98 ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0 á í ó ú ñ Ñ ª º
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8 ¿ ⌐ ¬ ½ ¼ ¡ « »
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0 ░ ▒ ▓ │ ┤ ╡ ╢ ╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8 ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0 └ ┴ ┬ ├ ─ ┼ ╞ ╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8 ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0 ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8 ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0 α ß Γ π Σ σ µ τ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8 Φ Θ Ω δ ∞ φ ε ∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0 ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8 ° ∙ · √ ⁿ ² ■ NBSP
};

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of the sequence at `at`, moving `at` past it; none for a
// byte that cannot start a sequence, a sequence cut short, an overlong form,
// a surrogate or a value above U+10FFFF. An overlong form must not pass: it
// would let bytes that are no ASCII letter read as one.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length;
    char32_t value;
    char32_t smallest;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - at < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_continuation(byte(at + i)))
            return std::nullopt;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    at += length;
    return value;
}

}  // namespace

char32_t cp437_upper_half(unsigned i) { return UPPER_HALF[i & 0x7F]; }

std::string cp437_to_utf8(std::string_view cp437)
{
    std::string utf8;
    utf8.reserve(cp437.size());
    for (char c : cp437) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
            continue;
        }
        // The upper half lies below U+10000: two or three bytes.
        const char32_t code_point = UPPER_HALF[byte - 0x80];
        if (code_point < 0x800) {
            utf8 += static_cast<char>(0xC0 | (code_point >> 6));
        } else {
            utf8 += static_cast<char>(0xE0 | (code_point >> 12));
            utf8 += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        }
        utf8 += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return utf8;
}

std::optional<std::string> utf8_to_cp437(std::string_view utf8)
{
    std::string bytes;
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::optional<char32_t> code_point = next_code_point(utf8, at);
        if (!code_point)
            return std::nullopt;
        if (*code_point < 0x80) {
            bytes += static_cast<char>(*code_point);
            continue;
        }
        unsigned i = 0;
        while (i < 128 && UPPER_HALF[i] != *code_point)
            ++i;
        if (i == 128)
            return std::nullopt;
        bytes += static_cast<char>(0x80 + i);
    }
    return bytes;
}

}  // namespace veldorin
