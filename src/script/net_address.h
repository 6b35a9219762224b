// The node address of a NODE item, and the defaults of its zone and net.
#pragma once

#include "script/read_notes.h"
#include "script/scanner.h"
#include "script/settings.h"
#include "script/tables.h"

namespace veldorin {

// [zone:][net/]node[.point], each part a run of digits. `notes`, when
// given, are told of each part read as another number than written and of
// why the address failed.
bool parse_net_address(ScriptScanner& scanner, NameEntry& entry, ReadNotes* notes = nullptr);

// Fills zone and net of every name entry's address from the own address.
void apply_address_defaults(const RunSettings& settings, ScriptTables& tables);

}  // namespace veldorin
