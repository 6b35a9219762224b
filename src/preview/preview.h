// The preview of a forwarding run: veldorin itself, the same run_program,
// on an in-memory overlay of the file system, then what that run changed
// and forwarded. Every read reaches the real files; no write, cut,
// creation, removal, journal or lock file reaches the disk, and every lock
// the run takes is a reader's on the real files, so that the preview waits
// for a writer and never keeps out another reader.
//
// Invariants:
// - The console part is the run's, byte for byte, written as the run
//   writes it; the preview's own lines follow it and begin with the line
//   "-- Preview: ".
// - The files named are exactly those the overlay holds as changed,
//   created or removed: what the run would change on disk now.
// - The errorlevel is the run's.
#pragma once

#include <chrono>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/stop_signals.h"
#include "preview/options.h"
#include "records/base_records.h"

namespace veldorin::preview {

struct PreviewSetup {
    // The real files, which the preview only ever reads.
    FileSystem& disk;
    // Standard output: the run's console, then the preview's lines.
    Console& out;
    // The run's notes for the sysop (standard error); none when null.
    Console* notices = nullptr;
    // As for the run: the wait for another program's lock, and what asks it
    // to stop (the process's stop signals when null).
    std::chrono::milliseconds lock_wait = BASE_LOCK_WAIT;
    const StopRequest* stop = nullptr;
    // Set when a stop signal ended the run: the caller ends the process by
    // it once the output is flushed, as veldorin does.
    int stopped_by = 0;
};

// Previews `veldorin ARGUMENTS` in the current directory, the board
// directory, and returns the run's errorlevel. Throws what the listing of
// new messages meets (an Error of kind file, std::bad_alloc); the run itself
// throws nothing.
int run_preview(const Options& options, PreviewSetup& setup);

// The whole program: the command line read, --help and --version, the
// preview, and every failure ended as the tool frame ends it.
int preview_main(int argc, const char* const* argv, PreviewSetup& setup);

}  // namespace veldorin::preview
