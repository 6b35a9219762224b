// Running the program inside the test process, in a board directory, on a
// file system the test hands in.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "platform/file_system.h"

namespace fixture {

struct InProcessRun {
    int level = -1;
    std::string console;  // standard output as the run composed it, stamps not masked
};

// `veldorin S.SCR` in `dir` (or the given script).
InProcessRun run_in_process(const std::filesystem::path& dir, veldorin::FileSystem& files,
                            bool plain_record_access = false, const std::string& script = "S.SCR");
// The same on the system's file system.
InProcessRun run_in_process(const std::filesystem::path& dir);

// Every regular file of a directory, by name, with its bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

}  // namespace fixture
