// printf-style formatting of console lines and failure texts, checked by the
// compiler against its arguments. Formats are always constants of the
// program; texts from a script or a message go in as arguments only.
#pragma once

#include <cstddef>
#include <string>

namespace veldorin {

// A failure text holds at most this many characters; longer ones are cut.
inline constexpr std::size_t MESSAGE_BUFFER_CHARS = 163;

// The whole formatted text, of any length.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The formatted text cut to MESSAGE_BUFFER_CHARS characters.
std::string format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends the decimal form of a number, as %d and %u write it. The texts a
// run composes for every message are put together with this and appends
// into buffers it keeps, rather than formatted anew.
void append_decimal(std::string& out, long long value);

// "1 byte", "2 bytes", "0 bytes": a count with the word that fits it, for
// the texts a sysop reads beyond the fixed console lines.
std::string count_of(unsigned long long count, const char* one, const char* many);

}  // namespace veldorin
