// Code page 437, the character set in which DOS board software stores its
// texts, met by UTF-8, in which a text written on Linux arrives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veldorin {

// The character that the code page 437 byte 0x80 + i stands for, as a
// Unicode code point; i from 0 to 127. Bytes below 0x80 are ASCII.
char32_t cp437_upper_half(unsigned i);

// The UTF-8 form of a code page 437 text, for what is read on Linux (the
// log): ASCII stays as it is, each byte from 0x80 on becomes its character.
// Every byte has one, so nothing is refused or lost.
std::string cp437_to_utf8(std::string_view cp437);

// The code page 437 bytes of a UTF-8 text: ASCII stays as it is, every
// other character becomes its byte from 0x80 to 0xFF. None when the text is
// not valid UTF-8 or holds a character that code page 437 does not have.
std::optional<std::string> utf8_to_cp437(std::string_view utf8);

}  // namespace veldorin
