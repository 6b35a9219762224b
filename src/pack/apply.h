// Making a pack plan on disk: each changed file's new content, from its
// first changed byte on, and the cut of a file that shrinks, as the change
// set of one transaction (toolkit/base_change.h). Its journal keeps each
// changed file's old bytes from the first change to its end, straight from
// the base as read; the new content goes out through a buffer of bounded
// size. A pack cut short by a crash is rolled back by the next run of
// veldorin-pack, veldorin or veldorin-repair.
#pragma once

#include <optional>
#include <string>

#include "pack/plan.h"
#include "platform/file_system.h"
#include "toolkit/base_change.h"

namespace veldorin::pack {

// Makes the plan's changes on the files in `directory` ("" is the current
// one), found as veldorin finds them. Nothing when the pack went through;
// a stop that `stop` asks for before the commit takes it back whole.
std::optional<ChangeFailure> apply_pack(FileSystem& files, const std::string& directory,
                                                 const PackPlan& plan, const StopRequest* stop = nullptr);

}  // namespace veldorin::pack
