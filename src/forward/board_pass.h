// The board pass: every board entry of the script through the forwarding
// engine, in script order, on a loaded message base, as one transaction.
#pragma once

#include "forward/report.h"
#include "msgbase/message_base.h"
#include "msgbase/run_transaction.h"
#include "platform/console.h"
#include "platform/stop_signals.h"
#include "script/settings.h"
#include "script/tables.h"

namespace veldorin {

struct PassOutcome {
    int completed = 0;   // messages forwarded and disposed of wholly
    int stopped_by = 0;  // the stop signal the pass ended early for, or 0
};

// Loads the base, has the transaction protect what the pass may change,
// forwards from every board entry and writes the images back when anything
// was forwarded. A stop signal ends the pass at the next message boundary.
// Console lines go to `console`; what a sysop should know besides, such as a
// run without crash protection, to `notices`; each message forwarded, with
// its ways, to `report` when there is one.
PassOutcome run_board_pass(const RunSettings& settings, const ScriptTables& tables, MessageBase& base,
                           RunTransaction& transaction, Console& console, Console& notices, const StopRequest& stop,
                           RunReport* report = nullptr);

// The stop line, which closes the console of a run a stop signal ended.
std::string stop_line(int signal);

}  // namespace veldorin
