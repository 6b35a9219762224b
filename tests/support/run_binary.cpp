// Child process handling for the black-box tests.
#include "run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "emulator.h"
#include "permissions.h"

#ifndef VELDORIN_BINARY
#error "VELDORIN_BINARY must name the built program"
#endif

// Runs a program in a child process, collects its two output streams through pipes, and turns the
// result into text that tests can compare. The run_veldorin and run_program_at forms all end in
// run_program_with, which prepares the environment, forks, drains the pipes until both are closed
// and only then collects the exit status. mask_stamps replaces dates and times by fixed marks, the
// same marks that failure_lines puts into its expected text. TempDir supplies a scratch directory
// for a test.
extern char** environ;

namespace fixture {

namespace {

// The test's environment without VELDORIN_LOG and the names set anew, then
// those; built before the fork, so that the child only calls execve.
std::vector<std::string> environment_for(const std::vector<std::string>& settings)
{
    // Cuts at the first '=', so "A=b=c" gives "A"; an entry without one is its own name.
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string name = name_of(*entry);
        // Dropped here even when the settings hold it; the append below then brings in the test's
        // own value.
        bool replaced = name == "VELDORIN_LOG";
        for (const std::string& setting : settings)
            replaced = replaced || name_of(setting) == name;
        if (!replaced)
            entries.emplace_back(*entry);
    }
    entries.insert(entries.end(), settings.begin(), settings.end());
    return entries;
}

}  // namespace

RunResult run_program_at(const std::string& binary, const std::filesystem::path& directory,
                         const std::vector<std::string>& arguments, bool bound_by_permissions)
{
    RunOptions options;
    options.bound_by_permissions = bound_by_permissions;
    return run_program_with(binary, directory, arguments, options);
}

RunResult run_program_with(const std::string& binary, const std::filesystem::path& directory,
                           const std::vector<std::string>& arguments, const RunOptions& options)
{
    const bool bound_by_permissions = options.bound_by_permissions;
    const Launch launch(binary, binary, arguments, environment_for(options.environment));
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(options.one_stream ? out_pipe[1] : err_pipe[1], STDERR_FILENO);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0)
            dup2(null_fd, STDIN_FILENO);
        if (chdir(directory.c_str()) != 0)
            _exit(127);
        if (bound_by_permissions && !bind_by_permissions_for_exec())
            _exit(CANNOT_BIND_STATUS);
        launch.exec();
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult result;
    // Both streams are drained together, so that neither can stall the child.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.errors};
    int open_streams = 2;
    while (open_streams > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

RunResult run_veldorin(const std::filesystem::path& directory, const std::vector<std::string>& arguments)
{
    return run_program_at(VELDORIN_BINARY, directory, arguments);
}

RunResult run_veldorin(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                       const RunOptions& options)
{
    return run_program_with(VELDORIN_BINARY, directory, arguments, options);
}

namespace {

bool digit_at(const std::string& s, std::size_t i)
{
    // False past the end, so callers may probe ahead without checking the length first.
    return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// "hh:mm:ss" at i.
bool time_at(const std::string& s, std::size_t i)
{
    return digit_at(s, i) && digit_at(s, i + 1) && i + 2 < s.size() && s[i + 2] == ':' &&
           digit_at(s, i + 3) && digit_at(s, i + 4) && i + 5 < s.size() && s[i + 5] == ':' &&
           digit_at(s, i + 6) && digit_at(s, i + 7);
}

// "d Mon yy" or "dd Mon yy" at i; the length matched, or 0.
std::size_t date_at(const std::string& s, std::size_t i)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!digit_at(s, i))
        return 0;
    std::size_t day = digit_at(s, i + 1) ? 2 : 1;
    std::size_t m = i + day;
    // Seven characters must follow the day: a blank, the month, a blank and two digits. For "5 Mar
    // 91" m is 1 and the text needs at least 8.
    if (m >= s.size() || s[m] != ' ' || m + 7 > s.size())
        return 0;
    bool month = false;
    for (const char* name : months)
        month = month || s.compare(m + 1, 3, name) == 0;
    // A third digit after the blank rules out a longer year: "5 Mar 1991" is not matched.
    if (!month || s[m + 4] != ' ' || !digit_at(s, m + 5) || !digit_at(s, m + 6) || digit_at(s, m + 7))
        return 0;
    return day + 7;
}

}  // namespace

std::string mask_stamps(const std::string& output)
{
    std::string masked;
    std::size_t i = 0;
    while (i < output.size()) {
        // A stamp cannot start in the middle of a number, so "115 Mar 91" stays as it is rather
        // than becoming "1<DATE>".
        bool word_start = i == 0 || !digit_at(output, i - 1);
        if (word_start && time_at(output, i) && !digit_at(output, i + 8)) {
            masked += "<TIME>";
            i += 8;
        } else if (std::size_t n = word_start ? date_at(output, i) : 0) {
            // date_at gives 0 for no match, which leads to the branch below; each branch moves i
            // forward, so the loop ends.
            masked += "<DATE>";
            i += n;
        } else {
            masked += output[i++];
        }
    }
    return masked;
}

std::string banner()
{
    return "VELDORIN v1.0     QuickBBS mail forwarder for FidoNet\n\n";
}

std::string version_lines(const std::string& program)
{
    return program + " (VELDORIN) 1.0\n"
                     "Copyright (C) 2026 The VELDORIN authors\n"
                     "License MIT: <https://spdx.org/licenses/MIT.html>\n"
                     "This is free software: you are free to change and redistribute it.\n"
                     "There is NO WARRANTY, to the extent permitted by law.\n";
}

// Compare this with output that went through mask_stamps, as the marks stand here in place of real
// stamps.
std::string failure_lines(const std::string& message, int level)
{
    std::string text = "\n" + message + "\n\nProgram terminated with errorlevel " +
                       std::to_string(level) + "  at  <DATE>  <TIME>\n";
    if (level == 4 || level == 6)
        text += "\n\n\aHey, GUY. Come on! Read the docs!\n";
    return text;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "veldorin-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real name only after the call.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The error code overloads keep a failed cleanup from throwing out of the destructor. The
    // owner's rights are added back first, to the top directory alone, since a test may have taken
    // them away and removal needs them.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace fixture
