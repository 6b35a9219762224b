// Making a repair plan on disk: the one place where veldorin-repair writes.
//
// Invariants:
// - Only the base files that the plan edits are opened, each for update
//   (never created, never cut on opening), all of them before the first
//   write, so that a file that cannot be opened stops the repair untouched.
// - The edits are made in plan order, each a positioned write or a cut of
//   an existing file; every result is checked and the first failure stops
//   the repair there.
// - Every edited file is synced and closed; a repair is complete only when
//   that succeeded for all of them.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "platform/io_result.h"
#include "repair/plan.h"

namespace veldorin::repair {

struct ApplyResult {
    IoResult io = IoResult::done();
    std::string file;  // the DOS name of the file that failed
    std::string step;  // what failed on it: "open", "write", "cut", "sync", "close"

    bool ok() const { return io.ok(); }
};

// Makes the edits of `plan` on the base files in `directory` ("" is the
// current one), found as veldorin finds them.
ApplyResult apply_repair(FileSystem& files, const std::string& directory, const RepairPlan& plan);

}  // namespace veldorin::repair
