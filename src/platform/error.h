// The one error type of the programs: what failed, the text that says so,
// and where a file is concerned the file and the system's error number. The
// routine that meets a failure throws it; the program catches it once, at
// the top, where the undo, the write-back and the closing of files happen
// before the failure is told, and maps its kind to what the program ends
// with: the forwarder to its console lines and errorlevel (run/errorlevels.h),
// a base tool to its complaint and exit status (toolkit/tool_frame.h).
//
// Below the top nothing is decided by an error's kind; I/O results
// (IoResult) say what happened until a caller makes one of them an Error.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/format.h"

namespace veldorin {

// What failed, as the programs tell it apart.
enum class ErrorKind : std::uint8_t {
    file,          // a file that cannot be used: missing, unreadable, unwritable, too big, locked
    closing,       // a file of the board that could not be closed
    script,        // the forwarder's script is faulty
    memory,        // not enough memory
    command_line,  // a command line that cannot be obeyed
    internal,      // a fault of the program itself, which no file or input explains
};

// The status a program ends with after a fault of its own, the same for
// every program here: apart from every outcome a batch file tests for, and
// above 6 so that IF ERRORLEVEL 3 still sees a failure (EX_SOFTWARE of the
// BSD sysexits).
inline constexpr int INTERNAL_ERROR_STATUS = 70;

class Error : public std::runtime_error {
public:
    // `text` is the whole of what the program says of it: the forwarder's
    // console text (which the forwarder cuts to its message buffer when it
    // prints it), a tool's complaint. `details` are what a sysop needs beyond it (the place in
    // the script, a path and a reason), for standard error, in the order
    // they are said; empty ones are left out.
    Error(ErrorKind kind, std::string text, std::vector<std::string> details = {});
    Error(ErrorKind kind, std::string text, std::string detail);

    ErrorKind kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }
    const std::vector<std::string>& details() const noexcept { return details_; }
    // The file it concerns ("" when none) and the system's error number
    // (0 when none).
    const std::string& file() const noexcept { return file_; }
    int error_number() const noexcept { return error_number_; }
    Error& about(std::string file, int error_number = 0);

private:
    ErrorKind kind_;
    std::string text_;
    std::vector<std::string> details_;
    std::string file_;
    int error_number_ = 0;
};

[[noreturn]] void fail(ErrorKind kind, const std::string& text, const std::string& detail = std::string());

// A fault of the program itself: a step asked out of turn, a state that
// does not hold together.
[[noreturn]] void fail_internal(const std::string& what);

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

// Throws an Error about the file `name`, with the text `format` names it in;
// `error_number` is the system's, when one said why.
[[noreturn]] void fail_file(ErrorKind kind, FileTextFormat format, const std::string& name,
                            const std::string& detail = std::string(), int error_number = 0);

}  // namespace veldorin
