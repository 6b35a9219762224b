// The forwarding engine's entry: selecting a board's messages and handling each one.
#pragma once

#include <cstdint>
#include <string>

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

// Forwards the selected messages of one board entry; returns how many.
std::int16_t forward_board(const RunSettings& settings, const ScriptTables& tables,
                           MessageBase& base, Console& console, const FromBoardEntry& entry);

// The addressee key: leading blanks dropped, blank runs made one, upper case.
std::string normalise_addressee(const MsgHdrRecord& header);
const NameEntry* find_name_entry(const ScriptTables& tables, const std::string& key);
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
