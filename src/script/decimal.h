// Decimal numbers as the script writes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script/scanner.h"

namespace veldorin {

// Blanks and tabs, an optional sign, digits; the value modulo 65536 read as
// signed 16 bits. Whatever follows the digits is ignored.
std::int16_t read_decimal(std::string_view text);

// A run of 0 to 6 digits at the scanner's position, read as read_decimal
// reads them; false at a seventh digit.
bool read_digit_run(ScriptScanner& scanner, std::int16_t& value);

// The number as written at the start of `text`, which read_decimal reads:
// its sign and digits, without the blanks and tabs before them.
std::string_view written_number(std::string_view text);

// Whether read_decimal reads `text` as the number written, that is whether
// that number lies within -32768 to 32767 and is not taken modulo 65536.
bool read_as_written(std::string_view text);

// The words a sysop's line gives for a number read as `value` when it was
// written as another: "(numbers are taken modulo 65536)", and for a value
// below 0 ", as signed 16-bit values" within the brackets.
std::string modulo_words(std::int16_t value);

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace veldorin
