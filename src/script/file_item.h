// The file of a NAME statement's FILE item: its path as written, and the
// file itself, made ready for the run's appends.
#pragma once

#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/file_system.h"
#include "script/protected_files.h"
#include "script/scanner.h"
#include "script/tables.h"

namespace veldorin {

// The path as written, whole, in upper case and without a trailing
// backslash, into entry.file_path; false for an item without a path.
bool parse_file_item(ScriptScanner& scanner, NameEntry& entry);

// The file of a parsed item on this file system: mapped from its DOS path,
// refused when it is a protected file or cannot take appends, created empty
// when it does not exist (its identity then added to `made_files`, when
// given). On refusal `why` says, for the sysop, which file and why.
bool ready_file_item(FileSystem& files, DosNames& names, const ProtectedFiles* protect, NameEntry& entry,
                     std::string& why, std::vector<FileIdentity>* made_files = nullptr);

}  // namespace veldorin
