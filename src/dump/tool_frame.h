// The frame the base tools (the inspector and the repair) run in, so that
// both end alike: every failure is one line "PROGRAM: TEXT" on standard
// error and errorlevel 2, a usage error points to --help, and a listing that
// could not be written whole is a failure too, not a short success.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace veldorin::dump {

constexpr int EXIT_TROUBLE = 2;

class ToolFrame {
public:
    explicit ToolFrame(std::string program) : program_(std::move(program)) {}

    // Says `text` on standard error; returns EXIT_TROUBLE.
    int complain(const std::string& text) const;
    static void print(const std::string& text);

    // Runs `body`, which gives the errorlevel, and reports the UsageError,
    // FileError or lack of memory it throws.
    int run(const std::function<int()>& body) const;

private:
    std::string program_;
};

}  // namespace veldorin::dump
