// What a run on the overlay changed of each file, in words a sysop reads at
// a glance: records for the base files, entries for the export queues,
// bytes for every other file. One line a file, beginning with its name
// relative to the board directory (an absolute path outside it) and a colon.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/overlay_file_system.h"

namespace veldorin::preview {

// "3,401": a count with its thousands marked, as a sysop reads it.
std::string counted(std::uint64_t value);

// `path` as a line names it: relative to `board_directory` (absolute, as
// the current directory was when the overlay reached the files) when it
// lies within it, else absolute; worked out on the spelling alone.
std::string shown_path(const std::string& path, const std::string& board_directory);

// "MSGHDR.BBS: 5 records appended, 3 rewritten" for each change, in the
// order of the names shown. A file removed whose bytes a new file holds is told as
// renamed: "VELDORIN.JNL: removed, renamed VELDORIN.J01" and "VELDORIN.J01:
// 13 bytes (a new file, VELDORIN.JNL renamed)". `real` reads what a file held, `overlay` what it would
// hold, where the words need the bytes (the queues' entries). Throws only
// std::bad_alloc.
std::vector<std::string> describe_changes(const std::vector<OverlayChange>& changes, FileSystem& real,
                                          FileSystem& overlay, const std::string& board_directory);

}  // namespace veldorin::preview
