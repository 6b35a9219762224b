// Running the program inside the test process, in a board directory, on a
// file system the test hands in.
#pragma once

#include <filesystem>
#include <string>

#include "platform/event_log.h"
#include "platform/file_system.h"

namespace fixture {

struct InProcessRun {
    int level = -1;
    std::string console;  // standard output as the run composed it, stamps not masked
    std::string notices;  // standard error
};

// `veldorin S.SCR` in `dir` (or the given script). With a log, the run logs
// its events there and its notes as details, as veldorin does.
InProcessRun run_in_process(const std::filesystem::path& dir, veldorin::FileSystem& files,
                            bool plain_record_access = false, const std::string& script = "S.SCR",
                            veldorin::EventLog* log = nullptr);
// The same on the system's file system.
InProcessRun run_in_process(const std::filesystem::path& dir);

}  // namespace fixture
