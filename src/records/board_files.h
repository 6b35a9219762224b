// Names of the files the programs keep in the board directory themselves,
// beside the board software's own (CONFIG.BBS, the five base files). Every
// layer that reads or writes one of them takes its name from here, so that
// the forwarder, the journal and the base tools can never disagree on it.
#pragma once

namespace veldorin {

// The rollback journal of a run or a repair: a DOS 8.3 name, beside the base
// files, so that it stays with them whatever software moves the board.
inline constexpr const char* JOURNAL_FILE_NAME = "VELDORIN.JNL";

}  // namespace veldorin
