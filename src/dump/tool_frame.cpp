/*
 * Turns the outcome of a tool's body into an exit status: run() calls the body and passes its
 * status on, or hands the text of a caught exception to complain(), which gives the failure
 * status. What print() writes stays in the stdout buffer until run() flushes it.
 */
#include "dump/tool_frame.h"

#include <cstdio>
#include <new>

#include "baseview/board_file.h"
#include "dump/options.h"

namespace veldorin::dump {

int ToolFrame::complain(const std::string& text) const
{
    std::fprintf(stderr, "%s: %s\n", program_.c_str(), text.c_str());
    return EXIT_TROUBLE;
}

void ToolFrame::print(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

int ToolFrame::run(const std::function<int()>& body) const
{
    int status = 0;
    try {
        status = body();
    } catch (const UsageError& e) {
        return complain(std::string(e.what()) + " (try '" + program_ + " --help')");
    } catch (const baseview::FileError& e) {
        return complain(e.what());
    } catch (const std::bad_alloc&) {
        return complain("not enough memory");
    }
    // print() ignores the result of fwrite, so a failed write first shows here: fflush pushes out
    // the rest and ferror remembers earlier failures.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return complain("error writing to standard output");
    return status;
}

}  // namespace veldorin::dump
