// Making a repair plan on disk: the one place where veldorin-repair writes,
// as one transaction, through the same rollback journal a veldorin run uses.
//
// Invariants:
// - Only the base files that the plan edits are opened, each for update
//   (never created, never cut on opening), all of them before the first
//   write, so that a file that cannot be opened stops the repair untouched.
// - Before the first edit, VELDORIN.JNL holds the size of every edited file
//   and the old bytes of every range an edit writes or cuts away, each old
//   byte once, synced with its directory; no journal, no repair.
// - The edits are made in plan order, each a positioned write or a cut of
//   an existing file, a run of cuts of one file that follow one another as
//   the last of them; every result is checked, and the first failure rolls
//   the whole repair back from the journal.
// - Every edited file is synced before the journal is removed: the commit.
//   A repair cut short by a crash is rolled back by the next run of
//   veldorin or veldorin-repair.
#pragma once

#include <string>

#include "baseview/base_image.h"
#include "platform/file_system.h"
#include "platform/io_result.h"
#include "repair/plan.h"

namespace veldorin::repair {

struct ApplyResult {
    IoResult io = IoResult::done();
    std::string file;  // the DOS name of the file that failed
    std::string step;  // what failed on it: "open", "journal", "write", "cut", "sync", "close"
    bool rolled_back = true;  // after a failure: the files are as they were before

    bool ok() const { return io.ok(); }
};

// Makes the edits of `plan` on the base files in `directory` ("" is the
// current one), found as veldorin finds them; `before` is the base as read,
// which the plan was made from.
ApplyResult apply_repair(FileSystem& files, const std::string& directory, const RepairPlan& plan,
                         const baseview::BaseImage& before);

}  // namespace veldorin::repair
