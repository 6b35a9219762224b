// Starting the built programs where the tests run under an emulator.
//
// A cross build's tests run under qemu-user: ctest starts each test
// executable through it, and the tests must start every program they run
// the same way, since the kernel cannot run a program built for another
// machine (unless binfmt_misc hands it to qemu by itself). The emulator
// command comes from the test-only variable VELDORIN_TEST_EMULATOR (the
// words of the command, split at spaces), which the test build sets for
// every test when it has an emulator; the programs never read it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fixture {

// The emulator command, empty where the tests run natively.
const std::vector<std::string>& emulator();
inline bool under_emulator() { return !emulator().empty(); }

// A program to be started in a child process, its argument and environment
// arrays made before the fork, so that the child only calls execve.
// exec() runs `binary` itself; where the kernel refuses it as not its kind
// of program (ENOEXEC) and there is an emulator, it runs it through the
// emulator, with argv[0] kept and LD_PRELOAD handed to the emulated program
// rather than to the emulator. It returns only when both fail.
class Launch {
public:
    Launch(const std::string& binary, const std::string& argv0, const std::vector<std::string>& arguments,
           const std::vector<std::string>& environment);
    void exec() const;

private:
    std::vector<std::string> direct_argv_, direct_env_, emulated_argv_, emulated_env_;
    std::vector<char*> direct_argv_p_, direct_env_p_, emulated_argv_p_, emulated_env_p_;
};

// The words that start `binary` from another program of this machine (as
// `timeout 10 PROGRAM` does): the emulator's command before it where there
// is one.
std::vector<std::string> command_for(const std::string& binary);

// The environment of this process, "NAME=value" each.
std::vector<std::string> current_environment();

// A folder to put on PATH so that a shell finds the built programs of
// `directory` by their names: the folder itself natively, and under an
// emulator a folder of small scripts of the same names that start each
// program through it (made once, removed when the tests end).
std::string programs_on_path(const std::string& directory);

}  // namespace fixture
