// Running the built veldorin binary in a board directory and reading what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fixture {

struct RunResult {
    int exit_status = -1;  // 128 + the signal for a process a signal ended
    std::string output;    // standard output, byte for byte
    std::string errors;    // standard error
};

// How a program is run, beyond its arguments.
struct RunOptions {
    // "NAME=value" each, set in its environment. VELDORIN_LOG is taken out
    // of the environment the tests were started with, so that no test
    // writes into a sysop's log, unless it is set here.
    std::vector<std::string> environment;
    // Standard error into the pipe of standard output, as `> FILE 2>&1`
    // does: both streams in `output`, in the order the program wrote them.
    bool one_stream = false;
    // See run_program_at.
    bool bound_by_permissions = false;
};

// Runs the program with the given arguments (not counting argv[0]) in
// `directory`, keeping both of its output streams. A program run
// `bound_by_permissions` has no power over file permissions even when the
// tests run as root (see permissions.h); where that power cannot be given
// up, it ends with status CANNOT_BIND_STATUS at once.
RunResult run_veldorin(const std::filesystem::path& directory, const std::vector<std::string>& arguments);
RunResult run_veldorin(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                       const RunOptions& options);
RunResult run_program_at(const std::string& binary, const std::filesystem::path& directory,
                         const std::vector<std::string>& arguments, bool bound_by_permissions = false);
RunResult run_program_with(const std::string& binary, const std::filesystem::path& directory,
                           const std::vector<std::string>& arguments, const RunOptions& options);
inline constexpr int CANNOT_BIND_STATUS = 125;

// The date and time stamps of the console lines replaced by <DATE> and <TIME>.
std::string mask_stamps(const std::string& output);

// The banner line and the empty line after it.
std::string banner();

// What `PROGRAM --version` prints: the line "PROGRAM (VELDORIN) 1.0" that
// scripts parse, then the copyright and the licence as LICENSE gives them.
std::string version_lines(const std::string& program);

// What a failure prints after the banner: the message, the errorlevel line
// (stamps masked) and, for levels 4 and 6, the bell line.
std::string failure_lines(const std::string& message, int level);

// A fresh directory under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace fixture
