// The frame every base tool runs in. Nothing here allocates once body() has
// thrown: a lack of memory must still be reported as one.
#include "toolkit/tool_frame.h"

#include <cstdio>
#include <exception>
#include <new>

#include "platform/error.h"
#include "platform/stop_signals.h"
#include "platform/version.h"
#include "toolkit/command_line.h"

namespace veldorin {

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
    // What reached standard output comes first where both go to one file.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %.*s\n", program_.c_str(), static_cast<int>(text.size()), text.data());
    return EXIT_TROUBLE;
}

void ToolFrame::print(std::string_view text) noexcept
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

int ToolFrame::run(const std::function<int()>& body) const noexcept
{
    int status = 0;
    try {
        status = body();
    } catch (const Error& e) {
        switch (e.kind()) {
        case ErrorKind::command_line:
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %s (try '%s --help')\n", program_.c_str(), e.what(), program_.c_str());
            return EXIT_TROUBLE;
        case ErrorKind::memory:
            return complain("not enough memory");
        case ErrorKind::internal:
            std::fflush(stdout);
            std::fprintf(stderr, "%s: internal error: %s\n", program_.c_str(), e.what());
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
        std::fflush(stdout);
        std::fprintf(stderr, "%s: internal error: %s\n", program_.c_str(), e.what());
        return EXIT_INTERNAL_ERROR;
    } catch (...) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: internal error\n", program_.c_str());
        return EXIT_INTERNAL_ERROR;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return complain("error writing to standard output");
    return status;
}

}  // namespace veldorin
