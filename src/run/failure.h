// The one failure type of the program: a final error text with its errorlevel.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace veldorin {

// Errorlevels a batch file sees.
inline constexpr int LEVEL_NOTHING_FORWARDED = 0;
inline constexpr int LEVEL_FORWARDED = 1;
inline constexpr int LEVEL_DATA_FILE = 3;
inline constexpr int LEVEL_SCRIPT = 4;
inline constexpr int LEVEL_MEMORY = 5;
inline constexpr int LEVEL_ARGUMENTS = 6;

// message_buffer holds 163 characters and a NUL; longer texts are cut there.
inline constexpr std::size_t MESSAGE_BUFFER_CHARS = 163;

// Every failure anywhere ends the run: the routine that meets it throws one of
// these, and the run sequence catches it once, undoes the message in hand,
// closes the files and prints the failure lines.
class Failure : public std::runtime_error {
public:
    Failure(std::string text, int level);
    int level() const noexcept { return level_; }
    const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
    int level_;
};

// Formats like printf with a constant format and cuts the result to the
// capacity of message_buffer.
template <typename... Args>
std::string format_message(const char* format, Args... args)
{
    char buffer[MESSAGE_BUFFER_CHARS + 1];
    // snprintf never writes past the buffer; a longer text is cut.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    std::snprintf(buffer, sizeof buffer, format, args...);
#pragma GCC diagnostic pop
    return std::string(buffer);
}

[[noreturn]] void fail(int level, const std::string& text);

// For the many texts of the form "... <%s>!" naming a file.
[[noreturn]] void fail_file(int level, const char* format, const std::string& name);

}  // namespace veldorin
