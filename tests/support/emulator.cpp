// Starting the built programs where the tests run under an emulator.
#include "emulator.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "run_binary.h"

extern char** environ;

namespace fixture {

namespace {

std::vector<char*> pointers_to(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

bool is_elf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && std::string(magic, 4) == "\x7f" "ELF";
}

}  // namespace

const std::vector<std::string>& emulator()
{
    static const std::vector<std::string> words = [] {
        std::vector<std::string> split;
        const char* command = std::getenv("VELDORIN_TEST_EMULATOR");
        std::istringstream in(command != nullptr ? command : "");
        for (std::string word; in >> word;)
            split.push_back(word);
        return split;
    }();
    return words;
}

std::vector<std::string> command_for(const std::string& binary)
{
    std::vector<std::string> words = emulator();
    words.push_back(binary);
    return words;
}

std::vector<std::string> current_environment()
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

Launch::Launch(const std::string& binary, const std::string& argv0, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment)
    : direct_env_(environment)
{
    direct_argv_.push_back(argv0);
    direct_argv_.insert(direct_argv_.end(), arguments.begin(), arguments.end());
    direct_argv_.insert(direct_argv_.begin(), binary);  // the path execve takes, not an argument
    if (under_emulator()) {
        // The emulator is a program of this machine: a library to preload
        // into the emulated program is the emulated program's, and would
        // only make this machine's loader complain.
        emulated_argv_ = emulator();
        for (const std::string& entry : environment) {
            if (entry.rfind("LD_PRELOAD=", 0) == 0) {
                emulated_argv_.push_back("-E");
                emulated_argv_.push_back(entry);
            } else {
                emulated_env_.push_back(entry);
            }
        }
        emulated_argv_.push_back("-0");
        emulated_argv_.push_back(argv0);
        emulated_argv_.push_back(binary);
        emulated_argv_.insert(emulated_argv_.end(), arguments.begin(), arguments.end());
    }
    direct_argv_p_ = pointers_to(direct_argv_);
    direct_env_p_ = pointers_to(direct_env_);
    emulated_argv_p_ = pointers_to(emulated_argv_);
    emulated_env_p_ = pointers_to(emulated_env_);
}

void Launch::exec() const
{
    execve(direct_argv_p_[0], direct_argv_p_.data() + 1, direct_env_p_.data());
    if (errno == ENOEXEC && !emulated_argv_.empty())
        execve(emulated_argv_p_[0], emulated_argv_p_.data(), emulated_env_p_.data());
}

std::string programs_on_path(const std::string& directory)
{
    if (!under_emulator())
        return directory;
    static std::map<std::string, TempDir> made;
    auto [at, fresh] = made.try_emplace(directory);
    const std::filesystem::path folder = at->second.path();
    if (fresh) {
        std::string command;
        for (const std::string& word : emulator())
            command += "'" + word + "' ";
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_regular_file() || access(entry.path().c_str(), X_OK) != 0 || !is_elf(entry.path()))
                continue;
            const std::filesystem::path script = folder / name;
            std::ofstream(script) << "#!/bin/sh\nexec " << command << "-0 '" << name << "' '"
                                  << std::filesystem::absolute(entry.path()).string() << "' \"$@\"\n";
            std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        }
    }
    return folder.string();
}

}  // namespace fixture
