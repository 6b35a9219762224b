// Names of the files the programs keep in the board directory themselves,
// beside the board software's own (CONFIG.BBS, the five base files). Every
// layer that reads or writes one of them takes its name from here, so that
// the forwarder, the journal and the base tools can never disagree on it.
#pragma once

#include <string_view>

#include "records/base_records.h"
#include "records/config_record.h"
#include "records/export_queue.h"

namespace veldorin {

// The rollback journal of a run or a repair: a DOS 8.3 name, beside the base
// files, so that it stays with them whatever software moves the board.
inline constexpr const char* JOURNAL_FILE_NAME = "VELDORIN.JNL";

// A journal set aside, not applied, is renamed VELDORIN.J01 to VELDORIN.J99.
inline constexpr const char* SET_ASIDE_STEM = "VELDORIN.J";
inline constexpr int SET_ASIDE_NAMES = 99;

// The lock file that takes the record lock's place where the file system
// cannot lock.
inline constexpr const char* LOCK_FILE_NAME = "VELDORIN.LCK";

// Whether a name in upper case is one the programs keep for themselves in the
// board directory: the journal, a journal set aside, the lock file and the
// helper files a lock file is made from (VELDORIN.LCK.PID.N.HOST). (FILE
// items may not name these, nor the files other programs keep beside the
// base: the export queues and LASTREAD.BBS.)
constexpr bool is_own_file_name(std::string_view upper_name)
{
    if (upper_name == JOURNAL_FILE_NAME || upper_name == LOCK_FILE_NAME)
        return true;
    const std::string_view lock = LOCK_FILE_NAME;
    if (upper_name.size() > lock.size() + 1 && upper_name.substr(0, lock.size()) == lock &&
        upper_name[lock.size()] == '.')
        return true;
    const std::string_view stem = SET_ASIDE_STEM;
    return upper_name.size() == stem.size() + 2 && upper_name.substr(0, stem.size()) == stem &&
           upper_name[stem.size()] >= '0' && upper_name[stem.size()] <= '9' && upper_name[stem.size() + 1] >= '0' &&
           upper_name[stem.size() + 1] <= '9';
}

// Whether a name in upper case is one of the board directory's own files,
// whichever program keeps it: CONFIG.BBS, the five base files, the export
// queues, LASTREAD.BBS and the programs' own. Nothing but the programs that
// keep them may write one: a line of text appended to any of them would be
// read as its records.
constexpr bool is_board_file_name(std::string_view upper_name)
{
    if (upper_name == CONFIG_FILE_NAME || upper_name == LASTREAD_FILE_NAME || is_own_file_name(upper_name))
        return true;
    for (const char* name : BASE_FILE_NAMES)
        if (upper_name == name)
            return true;
    for (const char* name : EXPORT_QUEUE_NAMES)
        if (upper_name == name)
            return true;
    return false;
}

}  // namespace veldorin
