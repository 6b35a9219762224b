// The '@' group lists of NAME and FROMBOARD statements.
#pragma once

#include <cstdint>

#include "script/reader.h"
#include "script/tables.h"

namespace veldorin {

// The '@' group list of a NAME or FROMBOARD statement; faults are reported
// with the statement's keyword.
void read_group_list(ScriptContext& context, const char* keyword, std::int16_t (&groups)[MAX_GROUPS],
                     std::int16_t& group_count);

}  // namespace veldorin
