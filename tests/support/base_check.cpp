// Running the built veldorin-dump and veldorin-repair: the consistency check
// that tests apply after every run that changes a base, and the repair.
#include "base_check.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "run_binary.h"

#ifndef VELDORIN_DUMP_BINARY
#error "VELDORIN_DUMP_BINARY must name the built veldorin-dump"
#endif
#ifndef VELDORIN_REPAIR_BINARY
#error "VELDORIN_REPAIR_BINARY must name the built veldorin-repair"
#endif

namespace fixture {

void expect_base_consistent(const std::filesystem::path& dir)
{
    RunResult check = run_program_at(VELDORIN_DUMP_BINARY, dir, {"--check"});
    if (check.exit_status != 0)
        ADD_FAILURE() << "veldorin-dump --check in " << dir.string() << " ended with status "
                      << check.exit_status << ":\n"
                      << check.output;
}

namespace {

DumpResult run_tool(std::string binary, const std::filesystem::path& dir, const std::vector<std::string>& arguments)
{
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0)
            dup2(null_fd, STDIN_FILENO);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        std::vector<char*> argv;
        argv.push_back(binary.data());
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    DumpResult result;
    // Both streams are drained together, so a long listing cannot stall the child.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.errors};
    int open_streams = 2;
    while (open_streams > 0) {
        if (poll(fds, 2, -1) < 0)
            break;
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

}  // namespace

DumpResult run_dump(const std::filesystem::path& dir, const std::vector<std::string>& arguments)
{
    return run_tool(VELDORIN_DUMP_BINARY, dir, arguments);
}

DumpResult run_repair(const std::filesystem::path& dir, const std::vector<std::string>& arguments)
{
    return run_tool(VELDORIN_REPAIR_BINARY, dir, arguments);
}

}  // namespace fixture
