// The one failure type of the programs: a final error text with its
// errorlevel. The routine that meets a failure throws it; the run sequence
// catches it once, at the top, where the undo, the write-back and the closing
// of files happen before the failure lines are printed.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/format.h"

namespace veldorin {

// Errorlevels a batch file sees.
inline constexpr int LEVEL_NOTHING_FORWARDED = 0;
inline constexpr int LEVEL_FORWARDED = 1;
inline constexpr int LEVEL_DATA_FILE = 3;
inline constexpr int LEVEL_SCRIPT = 4;
inline constexpr int LEVEL_MEMORY = 5;
inline constexpr int LEVEL_ARGUMENTS = 6;
// A fault of the program itself (an exception nothing expects), apart from
// every level above so that no batch file takes it for another outcome, and
// above 6 so that IF ERRORLEVEL 3 still sees a failure. The base tools end
// with the same status.
inline constexpr int LEVEL_INTERNAL = 70;

class Failure : public std::runtime_error {
public:
    // The text is cut to MESSAGE_BUFFER_CHARS characters. `detail` is what a
    // sysop needs beyond the console text (a path and a reason); it goes to
    // standard error, and may be empty.
    Failure(std::string text, int level, std::string detail = std::string());
    // With several lines for standard error, in the order they are said
    // (the place in the script, then the reason); empty ones are left out.
    Failure(std::string text, int level, std::vector<std::string> details);
    int level() const noexcept { return level_; }
    const std::string& text() const noexcept { return text_; }
    const std::vector<std::string>& details() const noexcept { return details_; }

private:
    std::string text_;
    int level_;
    std::vector<std::string> details_;
};

[[noreturn]] void fail(int level, const std::string& text, const std::string& detail = std::string());

// A text of the form "... <%s>!" that names a file, checked when the program
// is compiled: exactly one %s and no other conversion.
class FileTextFormat {
public:
    consteval FileTextFormat(const char* format) : format_(format)
    {
        int names = 0;
        for (const char* p = format; *p != '\0'; ++p) {
            if (*p != '%')
                continue;
            if (p[1] != 's')
                not_a_file_text();
            ++names;
            ++p;
        }
        if (names != 1)
            not_a_file_text();
    }
    const char* get() const { return format_; }

private:
    // Not constexpr: reaching it makes the format a compile-time error.
    static void not_a_file_text();
    const char* format_;
};

[[noreturn]] void fail_file(int level, FileTextFormat format, const std::string& name,
                            const std::string& detail = std::string());

}  // namespace veldorin
