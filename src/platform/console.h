// Standard output of a run: every console line of the program goes through here.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace veldorin {

class EventLog;

class Console {
public:
    // Writes to the given stream; with nullptr the bytes are only captured,
    // which the in-process tests read back through captured().
    explicit Console(std::FILE* stream) : stream_(stream) {}

    void write(std::string_view bytes);
    void flush();
    const std::string& captured() const { return captured_; }

    // For the notes on standard error: `ahead` (the console) is flushed
    // before each write, so that where both streams reach one file
    // (`> LOG 2>&1`) their lines stand in the order they were written. The
    // console itself stays buffered; only a note costs a flush.
    void follow(Console& ahead) { ahead_ = &ahead; }
    // Each line written is also put into `log` as a detail, `prefix` (the
    // program's "veldorin: ") taken off.
    void copy_lines_to(EventLog& log, std::string prefix);

private:
    std::FILE* stream_;
    std::string captured_;
    Console* ahead_ = nullptr;
    EventLog* log_ = nullptr;
    std::string log_prefix_;
};

}  // namespace veldorin
