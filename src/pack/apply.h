// Making a pack plan on disk: the one place where veldorin-pack writes, as
// one transaction, through the rollback journal every program here uses.
//
// Invariants:
// - Only the files whose bytes the plan changes are opened, each for update
//   as the file it is (never created, never cut on opening, a symbolic link
//   refused, as the journal's judge refuses one), all of them before the
//   first write, so that a file that cannot be opened stops the pack
//   untouched. Each must still be as large as when it was read.
// - Before the first write, VELDORIN.JNL holds the size and fingerprint of
//   every file the pack changes and its old bytes from the first byte that
//   changes to its end, synced with its directory: whatever a write or a
//   cut reaches can be put back. The old bytes go into the journal straight
//   from the base as read, a piece at a time, never copied whole.
// - The new content is written from the first byte that changes, in
//   positioned writes through a buffer of bounded size, and each file that
//   shrinks is cut to its new size; every result is checked, and the first
//   failure rolls the whole pack back from the journal.
// - Every changed file is synced before the journal is removed: the commit.
//   A pack cut short by a crash is rolled back by the next run of
//   veldorin-pack, veldorin or veldorin-repair.
#pragma once

#include <string>

#include "pack/plan.h"
#include "platform/file_system.h"
#include "platform/io_result.h"

namespace veldorin::pack {

struct ApplyResult {
    IoResult io = IoResult::done();
    std::string file;    // the DOS name of the file that failed
    std::string step;    // what failed on it: "open", "journal", "write", "cut", "sync", "close", "remove"
    std::string detail;  // said instead of the system's reason, where there is none
    bool rolled_back = true;  // after a failure: the files are as they were before

    bool ok() const { return io.ok(); }
    std::string reason() const { return detail.empty() ? io.reason() : detail; }
};

// Makes the plan's changes on the files in `directory` ("" is the current
// one), found as veldorin finds them.
ApplyResult apply_pack(FileSystem& files, const std::string& directory, const PackPlan& plan);

}  // namespace veldorin::pack
