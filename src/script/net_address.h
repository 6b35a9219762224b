// The node address of a NODE item, and the defaults of its zone and net.
#pragma once

#include "script/scanner.h"
#include "script/settings.h"
#include "script/tables.h"

namespace veldorin {

// [zone:][net/]node[.point], each part a run of digits.
bool parse_net_address(ScriptScanner& scanner, NameEntry& entry);

// Fills zone and net of every name entry's address from the own address.
void apply_address_defaults(const RunSettings& settings, ScriptTables& tables);

}  // namespace veldorin
