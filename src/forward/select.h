// The forwarding engine's entry: selecting a board's messages and handling each one.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "msgbase/message_base.h"
#include "msgbase/records.h"
#include "run/console.h"
#include "run/settings.h"
#include "script/tables.h"

namespace veldorin {

// What the forwarding actions work with.
struct ForwardContext {
    const RunSettings& settings;
    const ScriptTables& tables;
    MessageBase& base;
    Console& console;
    const FromBoardEntry& board_entry;
};

// One selected message while it is handled.
struct SelectedMessage {
    std::size_t position = 0;
    MsgHdrRecord header;            // as read from MSGHDR.BBS
    const NameEntry* name = nullptr;
    std::string to_display;         // to_name and from_name, upper case
    std::string from_display;
    std::string text;               // the text up to its first NUL
};

// The header at a loaded position; ends the run when it cannot be read whole.
void read_header(MessageBase& base, std::size_t position, MsgHdrRecord& header);

// What the scans of one run learn about the loaded messages, so that every
// board entry after the first costs only a walk of the in-memory index. The
// addressee of a message never changes during a run.
class SelectionCache {
public:
    SelectionCache(const ScriptTables& tables, const MessageBase& base);
    // The name entry a loaded message is addressed to, or nullptr.
    const NameEntry* name_for(MessageBase& base, std::size_t position);

    // The positions a scan of `board` visits, ascending: at first those live
    // at load; once one scan of the board has gone through them all, only
    // those addressed to a listed name, since no other can ever be selected.
    const std::vector<std::uint16_t>& positions_of(std::uint8_t board) const
    {
        return positions_[board];
    }
    void board_scanned(std::uint8_t board);

private:
    static constexpr std::int16_t UNKNOWN = -2, NO_NAME = -1;
    const ScriptTables& tables_;
    std::unordered_map<std::string, int> first_entry_;
    std::vector<std::int16_t> entry_of_;
    std::vector<std::vector<std::uint16_t>> positions_;
    std::vector<bool> narrowed_;
};

// Forwards the selected messages of one board entry; returns how many.
std::int16_t forward_board(const RunSettings& settings, const ScriptTables& tables,
                           MessageBase& base, Console& console, const FromBoardEntry& entry,
                           SelectionCache& cache);

// The addressee key: leading blanks dropped, blank runs made one, upper case.
std::string normalise_addressee(const MsgHdrRecord& header);
bool groups_match(const FromBoardEntry& board, const NameEntry& name);

// The actions, in the order the engine runs them.
void forward_as_netmail(ForwardContext& context, SelectedMessage& message);
void copy_to_board(ForwardContext& context, SelectedMessage& message);
void append_to_ascii_file(ForwardContext& context, SelectedMessage& message);
void dispose_of_original(ForwardContext& context, SelectedMessage& message);

// Takes the next message number for a new message, raising the counters of
// `board`; ends the run early when the index or the numbers are used up.
std::int16_t take_message_number(MessageBase& base, int board);

// The ASCII export's text reflow: kludges dropped, CR LF line ends, lines
// broken before they pass 80 columns.
std::string reflow_text(const std::string& text);

}  // namespace veldorin
