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

// A file a FILE item made while the script was read: the path it was made
// under, and which file it is.
struct MadeFile {
    std::string path;
    FileIdentity identity;
};

// The path as written, whole, in upper case and without a trailing
// backslash, into entry.file_path; false for an item without a path.
bool parse_file_item(ScriptScanner& scanner, NameEntry& entry);

// The file of a parsed item on this file system: mapped from its DOS path,
// refused when it is a protected file or cannot take appends, created empty
// when it does not exist (then added to `made_files`, when given, whose
// directory entries the caller makes durable: sync_made_files()). On
// refusal `why` says, for the sysop, which file and why.
bool ready_file_item(FileSystem& files, DosNames& names, const ProtectedFiles* protect, NameEntry& entry,
                     std::string& why, std::vector<MadeFile>* made_files = nullptr);

// Makes the directory entries of the files made durable, one sync for each
// directory they are in; best effort, as the commit syncs them again.
void sync_made_files(FileSystem& files, const std::vector<MadeFile>& made_files) noexcept;

// Removes each made file that is still empty and still the file made there,
// so that a run which changed nothing leaves no trace of its FILE items; a
// file that was written to, or put in its place, stays. Best effort: what
// cannot be removed stays too.
void remove_made_files(FileSystem& files, const std::vector<MadeFile>& made_files) noexcept;

}  // namespace veldorin
