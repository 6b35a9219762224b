// Standard output of a run: every console line of the program goes through here.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace veldorin {

class EventLog;

// Whether two streams reach one file: the same pipe, file or terminal, as
// `> LOG 2>&1` or a shell at a terminal makes them. False when either has
// no descriptor of its own or cannot be looked at.
bool reach_one_file(std::FILE* first, std::FILE* second) noexcept;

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
    //
    // The console ends a line only as it begins the next ("\nMsg (No. 1)
    // ..."), so a note mostly comes while a console line is unfinished.
    // With `one_file` (both streams reach one file) such a line is ended
    // first, by a line end written here, on the notes' side: no note ever
    // starts inside a console line, the console's bytes stay exactly as
    // they are, and standard error sent elsewhere gets no empty lines. The
    // note goes out at once all the same, never held back for the console
    // line to end: that may take long (a big message, the next board), or
    // never come in a run that is killed.
    void follow(Console& ahead, bool one_file = false)
    {
        ahead_ = &ahead;
        one_file_ = one_file;
    }
    // Each line written is also put into `log` as a detail, `prefix` (the
    // program's "veldorin: ") taken off.
    void copy_lines_to(EventLog& log, std::string prefix);

private:
    void put(std::string_view bytes);

    std::FILE* stream_;
    std::string captured_;
    // Whether the last byte written here was something other than a line
    // end: a line this console began and has not ended.
    bool line_open_ = false;
    Console* ahead_ = nullptr;
    bool one_file_ = false;
    EventLog* log_ = nullptr;
    std::string log_prefix_;
};

}  // namespace veldorin
