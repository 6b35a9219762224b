// A run as a transaction on the board directory. Before the run changes any
// base file or export file, the rollback journal holds the five files' sizes,
// MSGINFO.BBS and MSGIDX.BBS as loaded, the old bytes of every header and
// addressee record the run may rewrite, and the sizes of the export files it
// may append to; at the end the changed files are synced and the journal is
// removed, which commits the run.
//
// The records that may be rewritten are known before the pass (the selection
// is fixed by what was loaded), so the journal is written and synced once;
// a record the plan missed is added, with a sync of its own, before it is
// rewritten.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/message_base.h"
#include "platform/failure.h"

namespace veldorin {

struct ProtectionPlan {
    // Loaded positions whose header may be rewritten, ascending.
    std::vector<std::size_t> headers;
    // Loaded positions whose addressee record may be rewritten, ascending.
    std::vector<std::size_t> addressees;
    // Files other than the base files that the run may append to.
    std::vector<std::string> other_files;

    bool empty() const { return headers.empty() && addressees.empty(); }
};

// Writes the run's journal through base.journal. On failure the journal is
// gone again and the run has changed nothing; the caller decides whether it
// goes on without one.
IoResult protect_base(MessageBase& base, const ProtectionPlan& plan);

// Before a loaded record is rewritten in place: its old bytes must be in the
// journal. Ends the run when they cannot be added.
void guard_rewrite(MessageBase& base, BaseFile file, std::uint64_t offset, const unsigned char* old_bytes,
                   std::size_t count);

struct CommitResult {
    StepFailures failures;  // each sync or removal that failed
    // The failure a run that had none so far ends with: the first file that
    // could not be synced. The journal then stays.
    std::optional<Failure> failure;
};

// Syncs every base file the run wrote and every export file it appended
// to; then, when a journal protects the run, removes it: the commit.
CommitResult commit_base(MessageBase& base);

}  // namespace veldorin
