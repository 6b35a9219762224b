// The '@' group lists of NAME and FROMBOARD statements.
#pragma once

#include "script/reader.h"
#include "script/tables.h"

namespace veldorin {

// The '@' group list of a NAME or FROMBOARD statement; faults are reported
// with the statement's keyword.
void read_group_list(ScriptContext& context, const char* keyword, int (&groups)[MAX_GROUPS], int& group_count);

}  // namespace veldorin
