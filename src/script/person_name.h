// The person name of a NAME statement.
#pragma once

#include "script/read_notes.h"
#include "script/scanner.h"
#include "script/tables.h"

namespace veldorin {

// The words up to the ',' or '@' that ends them, joined by single blanks, in
// upper case, with their code page 437 form where that differs; false for a
// name too long or not ended, which `notes` are told of when given.
bool parse_person_name(ScriptScanner& scanner, NameEntry& entry, ReadNotes* notes = nullptr);

}  // namespace veldorin
