// Message selection: which loaded messages a board entry forwards. A message
// is selected when its index record lies on the entry's board and is live,
// its normalised addressee equals a listed name or the code page 437 form of
// one (the first such entry wins), the groups fit and its header does not
// carry the forwarded mark.
#pragma once

#include <bitset>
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

// The addressee key: leading blanks dropped, blank runs made one, upper case,
// up to a NUL, in a buffer the caller keeps.
void normalise_addressee(const MsgHdrRecord& header, std::string& key);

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
    // at load; after each scan of the board, only those that a later scan
    // could still select: addressed to a listed name, and neither marked
    // forwarded nor disposed of.
    const std::vector<std::uint16_t>& positions_of(std::uint8_t board) const { return positions_[board]; }
    void board_scanned(MessageBase& base, std::uint8_t board);
    // Whether a scan of the board went through all of it, so that the
    // addressee of each of its messages is known (each header was read).
    bool scanned(std::uint8_t board) const { return scanned_[board]; }
    // A loaded message that no scan of this run can select any more: its
    // header carries the forwarded mark, or it was kept or deleted.
    void settle(std::size_t position) { settled_[position] = true; }

    // Which name entries share a group with a board entry (all, for an entry
    // without groups), by their index in the name table; `any` is false
    // when none does, so that the scan has nothing to select.
    struct GroupFit {
        std::vector<char> fits;
        bool any = false;
    };
    // Worked out once per board entry.
    const GroupFit& fit_for(const FromBoardEntry& entry);
    // The index of the name entry a message is addressed to (the first of
    // its name), or -1.
    int entry_index(const NameEntry* name) const
    {
        return name == nullptr ? -1 : static_cast<int>(name - tables_.name_table.data());
    }

private:
    static constexpr std::int16_t UNKNOWN = -2, NO_NAME = -1;
    const ScriptTables& tables_;
    std::unordered_map<std::string, int> first_entry_;
    std::vector<std::int16_t> entry_of_;
    std::vector<bool> settled_;
    std::vector<std::vector<std::uint16_t>> positions_;
    std::vector<bool> scanned_ = std::vector<bool>(256, false);
    // Each name entry's groups as a set, so that a fit is a few words ANDed.
    std::vector<std::bitset<MAX_GROUP_NUMBER + 1>> name_groups_;
    std::unordered_map<const FromBoardEntry*, GroupFit> fits_;
    std::vector<std::vector<char>> fitting_ = std::vector<std::vector<char>>(256);
    std::string key_;  // the addressee key in hand

    // Takes in what a header read for the first time tells: its name entry,
    // whether it is settled already, whether its header is wanted again.
    void learn(MessageBase& base, std::size_t position, const MsgHdrRecord& header);
    // The name entry of a position whose header was read already, or nullptr.
    const NameEntry* learnt_name(std::size_t position) const;
};

}  // namespace veldorin
