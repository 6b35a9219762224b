// The frame every base tool runs in (the inspector, the repair, and those
// to come), so that all of them end alike:
// - every failure is one line "PROGRAM: TEXT" on standard error, and
//   nothing more is written to standard output;
// - an Error is told by its kind: a usage error (command_line) points to
//   --help; it, a file that cannot be used and a lack of memory end with
//   EXIT_TROUBLE;
// - an internal Error, and anything else thrown, is a fault of the tool
//   itself, said as "PROGRAM: internal error: WHAT" and ended with
//   EXIT_INTERNAL_ERROR, never by std::terminate;
// - output that could not be written whole is a failure too, not a short
//   success;
// - a line on standard error comes after everything printed before it, and
//   where both streams reach one file (`> LOG 2>&1`, a terminal) it never
//   starts inside a line of standard output: a line that print() left
//   unfinished is ended on standard error's side first, so that standard
//   output keeps its bytes. (The tools print whole lines; the dump's listing,
//   which writes to standard output itself, too.)
// - a tool that a stop signal ended ends by itself, with the base as it was
//   or the change made whole, and with stopped_status().
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"

namespace veldorin {

inline constexpr int EXIT_TROUBLE = 2;
// The tool's own fault, as every program here ends after one.
inline constexpr int EXIT_INTERNAL_ERROR = INTERNAL_ERROR_STATUS;

// The exit status of a tool that a stop signal (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) ended: 128 + its number, what a shell shows for a process the
// signal killed, so that a script that tests for it need not know that the
// tool caught it first.
constexpr int stopped_status(int signal) noexcept { return 128 + signal; }

// "stopped by SIGINT", how a tool's line about a stop begins.
std::string stopped_by_words(int signal);

class ToolFrame {
public:
    explicit ToolFrame(std::string program) : program_(std::move(program)) {}

    // The name the tool's lines on standard error begin with.
    const std::string& program() const noexcept { return program_; }
    // What --version prints: "PROGRAM (VELDORIN) VERSION\n", then the
    // copyright and licence lines.
    std::string version_text() const;

    // Says `text` on standard error; returns EXIT_TROUBLE.
    int complain(std::string_view text) const noexcept;
    // "PROGRAM: TEXT" on standard error, as every line of a tool there goes.
    static void note(std::string_view program, std::string_view text) noexcept;
    // Writes `text` to standard output; run() finds out whether it got there.
    static void print(std::string_view text) noexcept;

    // Runs `body`, which gives the exit status, reports whatever it throws
    // and checks standard output. Never throws.
    int run(const std::function<int()>& body) const noexcept;

private:
    std::string program_;
};

}  // namespace veldorin
