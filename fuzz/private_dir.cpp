// The private working directory of a fuzz target process.
#include "private_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fuzz_support {

namespace fs = std::filesystem;

namespace {

std::string private_directory;

// libFuzzer flags whose value is a path.
constexpr const char* path_flags[] = {
    "-artifact_prefix=", "-exact_artifact_path=", "-dict=",
    "-merge_control_file=", "-features_dir=", "-stop_file=", "-mutation_graph_file=",
};

bool starts_with(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string absolute_from(const std::string& start, const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    return start + "/" + path;
}

// The modes in which this process only starts others, from where it stands,
// and runs no input itself.
bool is_controller(int argc, char** argv)
{
    constexpr const char* flags[] = {"-jobs=", "-fork=", "-merge=", "-set_cover_merge=",
                                     "-minimize_crash="};
    for (int i = 1; i < argc; ++i)
        for (const char* flag : flags)
            if (starts_with(argv[i], flag) && std::atoi(argv[i] + std::strlen(flag)) > 0)
                return true;
    return false;
}

// The rewritten command line lives as long as the process: libFuzzer keeps
// pointers into it and hands it on to the processes it starts.
void rewrite_arguments(int* argc, char*** argv, const std::string& start)
{
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    bool has_artifact_prefix = false;
    for (int i = 0; i < *argc; ++i) {
        std::string argument = (*argv)[i];
        if (i == 0) {
            // libFuzzer refuses a changed argv[0]; the processes that start
            // others through it stay in the starting directory.
        } else if (argument.empty() || argument[0] != '-') {
            argument = absolute_from(start, argument);
        } else {
            for (const char* flag : path_flags) {
                if (!starts_with(argument, flag))
                    continue;
                argument = flag + absolute_from(start, argument.substr(std::strlen(flag)));
            }
            if (starts_with(argument, "-artifact_prefix="))
                has_artifact_prefix = true;
        }
        arguments.push_back(argument);
    }
    if (!has_artifact_prefix)
        arguments.push_back("-artifact_prefix=" + start + "/");
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(arguments.size());
    *argv = pointers.data();
}

std::string temporary_base()
{
    const char* chosen = std::getenv("VELDORIN_FUZZ_TMPDIR");
    if (chosen != nullptr && *chosen != '\0')
        return chosen;
    if (access("/dev/shm", W_OK | X_OK) == 0)
        return "/dev/shm";
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0')
        return tmpdir;
    return "/tmp";
}

void remove_private_directory()
{
    if (private_directory.empty())
        return;
    std::error_code ignored;
    fs::current_path("/", ignored);
    fs::remove_all(private_directory, ignored);
}

}  // namespace

void enter_private_directory(int* argc, char*** argv, const char* tag)
{
    std::error_code error;
    std::string start = fs::current_path(error).string();
    if (error) {
        std::fprintf(stderr, "%s: cannot tell the current directory: %s\n", tag,
                     error.message().c_str());
        std::exit(1);
    }
    bool controller = is_controller(*argc, *argv);
    rewrite_arguments(argc, argv, start);
    if (controller)
        return;

    std::string pattern = temporary_base() + "/veldorin-" + tag + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr || chdir(name.data()) != 0) {
        std::perror(pattern.c_str());
        std::exit(1);
    }
    private_directory = name.data();
    std::atexit(remove_private_directory);
}

void clear_private_directory()
{
    // Emptying the current directory is only ever safe in a directory of our own.
    if (private_directory.empty()) {
        std::fprintf(stderr, "clear_private_directory: no private directory was entered\n");
        std::abort();
    }
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(".", error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    for (const fs::path& entry : entries)
        fs::remove_all(entry, error);
}

}  // namespace fuzz_support
