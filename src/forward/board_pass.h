// The board pass: every board entry of the script through the forwarding
// engine, in script order, on a loaded message base.
#pragma once

#include "msgbase/message_base.h"
#include "platform/console.h"
#include "script/settings.h"
#include "script/tables.h"

namespace veldorin {

// Loads the base, forwards from every board entry and writes the images back
// when anything was forwarded. Returns LEVEL_FORWARDED when a message was
// forwarded, else LEVEL_NOTHING_FORWARDED.
int run_board_pass(const RunSettings& settings, const ScriptTables& tables, MessageBase& base, Console& console);

}  // namespace veldorin
