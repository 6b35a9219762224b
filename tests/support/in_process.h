// Running the program inside the test process, in a board directory, on a
// file system the test hands in.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/event_log.h"
#include "platform/file_system.h"
#include "platform/stop_signals.h"
#include "records/base_records.h"

namespace fixture {

struct InProcessRun {
    int level = -1;
    std::string console;  // standard output as the run composed it, stamps not masked
    std::string notices;  // standard error
    int stopped_by = 0;   // the stop signal that ended the run
};

struct InProcessOptions {
    bool plain_record_access = false;
    std::string script = "S.SCR";
    // With a log, the run logs its events there and its notes as details,
    // as veldorin does.
    veldorin::EventLog* log = nullptr;
    std::chrono::milliseconds lock_wait = veldorin::BASE_LOCK_WAIT;
    // What the run asks whether to stop; the process's stop signals when null.
    const veldorin::StopRequest* stop = nullptr;
};

// `veldorin SCRIPT` in `dir`.
InProcessRun run_in_process(const std::filesystem::path& dir, veldorin::FileSystem& files,
                            const InProcessOptions& options = {});
// The same on the system's file system.
InProcessRun run_in_process(const std::filesystem::path& dir);

}  // namespace fixture
