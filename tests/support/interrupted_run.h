// Runs of the representative job killed in the middle of their transaction,
// as a crash leaves them: the journal on disk and the base changed under it.
#pragma once

#include <filesystem>

namespace fixture {

// A run of the representative job in `dir` killed at its `k`th file-system
// call, as SIGKILL would end it.
void kill_run_at(const std::filesystem::path& dir, long k);

// The first call at which a killed run has changed the base under its
// journal (worked out once per process); 0 when there is none.
long call_inside_the_transaction();

// Writes the representative job into `dir` and kills its run inside the
// transaction.
void leave_interrupted_run(const std::filesystem::path& dir);

}  // namespace fixture
