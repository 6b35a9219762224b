// Message selection: which loaded messages a board entry forwards. A message
// is selected when its index record lies on the entry's board and is live,
// its normalised addressee equals a listed name or the code page 437 form of
// one (the first such entry wins), the groups fit and its header does not
// carry the forwarded mark.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "msgbase/message_base.h"
#include "records/base_records.h"
#include "script/tables.h"

namespace veldorin {

// The header at a loaded position; ends the run when it cannot be read whole.
void read_header(MessageBase& base, std::size_t position, MsgHdrRecord& header);

// The addressee key: leading blanks dropped, blank runs made one, upper case.
std::string normalise_addressee(const MsgHdrRecord& header);
bool groups_match(const FromBoardEntry& board, const NameEntry& name);

// What the scans of one run learn about the loaded messages, so that every
// board entry after the first costs only a walk of the in-memory index. The
// addressee of a message never changes during a run, and records that are
// not live at load never become live: only the run's own appends are new,
// and they lie behind the loaded ones.
class SelectionCache {
public:
    SelectionCache(const ScriptTables& tables, const MessageBase& base);
    // The name entry a loaded message is addressed to, or nullptr.
    const NameEntry* name_for(MessageBase& base, std::size_t position);
    // The same without ending the run: false when the header cannot be read.
    bool try_name_for(MessageBase& base, std::size_t position, const NameEntry*& name);

    // The positions a scan of `board` visits, ascending: at first those live
    // at load; once one scan of the board has gone through them all, only
    // those addressed to a listed name, since no other can ever be selected.
    const std::vector<std::uint16_t>& positions_of(std::uint8_t board) const { return positions_[board]; }
    void board_scanned(MessageBase& base, std::uint8_t board);

private:
    static constexpr std::int16_t UNKNOWN = -2, NO_NAME = -1;
    const ScriptTables& tables_;
    std::unordered_map<std::string, int> first_entry_;
    std::vector<std::int16_t> entry_of_;
    std::vector<std::vector<std::uint16_t>> positions_;
    std::vector<bool> narrowed_;
};

}  // namespace veldorin
