// Decimal numbers as the script writes them.
#pragma once

#include <cstdint>
#include <string_view>

#include "script/scanner.h"

namespace veldorin {

// Blanks and tabs, an optional sign, digits; the value modulo 65536 read as
// signed 16 bits. Whatever follows the digits is ignored.
std::int16_t read_decimal(std::string_view text);

// A run of 0 to 6 digits at the scanner's position, read as read_decimal
// reads them; false at a seventh digit.
bool read_digit_run(ScriptScanner& scanner, std::int16_t& value);

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace veldorin
