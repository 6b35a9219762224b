// The frame every base tool runs in. Nothing here allocates once body() has
// thrown: a lack of memory must still be reported as one.
#include "toolkit/tool_frame.h"

#include <cstdio>
#include <exception>
#include <new>

#include "platform/console.h"
#include "platform/error.h"
#include "platform/stop_signals.h"
#include "platform/version.h"
#include "toolkit/command_line.h"

namespace veldorin {

namespace {

// Whether the last text print() wrote left a line of standard output
// unfinished. One standard output per process, so one flag.
bool output_line_open = false;

// One line on standard error from its parts, after what reached standard
// output and clear of its unfinished line where both reach one file.
void say(std::string_view program, std::string_view text, std::string_view more = "") noexcept
{
    std::fflush(stdout);
    if (output_line_open && reach_one_file(stdout, stderr)) {
        std::fputc('\n', stderr);
        output_line_open = false;
    }
    std::fprintf(stderr, "%.*s: %.*s%.*s\n", static_cast<int>(program.size()), program.data(),
                 static_cast<int>(text.size()), text.data(), static_cast<int>(more.size()), more.data());
}

}  // namespace

std::string ToolFrame::version_text() const
{
    return program_ + " (VELDORIN) " VELDORIN_VERSION "\n" VELDORIN_COPYRIGHT_TEXT;
}

std::string stopped_by_words(int signal)
{
    return std::string("stopped by ") + signal_name(signal);
}

int ToolFrame::complain(std::string_view text) const noexcept
{
    say(program_, text);
    return EXIT_TROUBLE;
}

void ToolFrame::note(std::string_view program, std::string_view text) noexcept { say(program, text); }

void ToolFrame::print(std::string_view text) noexcept
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!text.empty())
        output_line_open = text.back() != '\n';
}

int ToolFrame::run(const std::function<int()>& body) const noexcept
{
    int status = 0;
    try {
        status = body();
    } catch (const Error& e) {
        switch (e.kind()) {
        case ErrorKind::command_line: {
            // No allocation here: the words around the program's name are
            // put together in a fixed buffer.
            char hint[160];
            std::snprintf(hint, sizeof hint, " (try '%s --help')", program_.c_str());
            say(program_, e.what(), hint);
            return EXIT_TROUBLE;
        }
        case ErrorKind::memory:
            return complain("not enough memory");
        case ErrorKind::internal:
            say(program_, "internal error: ", e.what());
            return EXIT_INTERNAL_ERROR;
        case ErrorKind::file:
        case ErrorKind::closing:
        case ErrorKind::script:
            break;
        }
        return complain(e.what());
    } catch (const std::bad_alloc&) {
        return complain("not enough memory");
    } catch (const std::exception& e) {
        say(program_, "internal error: ", e.what());
        return EXIT_INTERNAL_ERROR;
    } catch (...) {
        say(program_, "internal error");
        return EXIT_INTERNAL_ERROR;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return complain("error writing to standard output");
    return status;
}

}  // namespace veldorin
