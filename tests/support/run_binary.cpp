// Child process handling for the black-box tests.
#include "run_binary.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <stdexcept>

#ifndef VELDORIN_BINARY
#error "VELDORIN_BINARY must name the built program"
#endif

namespace fixture {

RunResult run_program_at(const std::string& binary, const std::filesystem::path& directory,
                         const std::vector<std::string>& arguments)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0)
            dup2(null_fd, STDIN_FILENO);
        if (chdir(directory.c_str()) != 0)
            _exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    RunResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

RunResult run_veldorin(const std::filesystem::path& directory, const std::vector<std::string>& arguments)
{
    return run_program_at(VELDORIN_BINARY, directory, arguments);
}

std::string mask_stamps(const std::string& output)
{
    static const std::regex date(
        R"(\b([1-9]|[12][0-9]|3[01]) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{2}\b)");
    static const std::regex time(R"(\b([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\b)");
    return std::regex_replace(std::regex_replace(output, date, "<DATE>"), time, "<TIME>");
}

std::string banner()
{
    return "VELDORIN v1.0     QuickBBS mail forwarder for FidoNet\n\n";
}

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
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace fixture
