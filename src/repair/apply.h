// Making a repair plan on disk: its edits, in plan order, as the change set
// of one transaction (toolkit/base_change.h), which journals every byte an
// edit writes or cuts away before it is made and rolls the whole repair back
// on any failure. A repair cut short by a crash is rolled back by the next
// run of veldorin or veldorin-repair.
#pragma once

#include <optional>
#include <string>

#include "baseview/base_image.h"
#include "platform/file_system.h"
#include "repair/plan.h"
#include "toolkit/base_change.h"

namespace veldorin::repair {

// Makes the edits of `plan` on the base files in `directory` ("" is the
// current one), found as veldorin finds them; `before` is the base as read,
// which the plan was made from. Nothing when the repair went through; a
// stop that `stop` asks for before the commit takes it back whole.
std::optional<ChangeFailure> apply_repair(FileSystem& files, const std::string& directory,
                                                   const RepairPlan& plan, const BaseImage& before,
                                                   const StopRequest* stop = nullptr);

}  // namespace veldorin::repair
