// The board pass: every board entry of the script through the forwarding engine, in script order.
#pragma once

#include "msgbase/message_base.h"
#include "run/console.h"
#include "run/settings.h"
#include "script/tables.h"

namespace veldorin {

// Loads the base, forwards from every board entry and writes the images back
// when anything was forwarded. Returns 1 when a message was forwarded, else 0.
int run_board_pass(const RunSettings& settings, const ScriptTables& tables, MessageBase& base,
                   Console& console);

}  // namespace veldorin
