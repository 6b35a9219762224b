// The actions for one selected message, in the order the board pass runs
// them (netmail, board copy, ASCII export, then disposal of the original),
// and what they work with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/message_base.h"
#include "forward/report.h"
#include "msgbase/run_transaction.h"
#include "platform/console.h"
#include "records/base_records.h"
#include "script/settings.h"
#include "script/tables.h"

namespace veldorin {

// Buffers the texts of a message are composed in, kept for the whole pass so
// that a message costs no allocation once they have grown.
struct TextBuffers {
    std::string line;     // a console line
    // The console line naming each message position, once composed: every
    // board entry that selects a message names it alike.
    std::vector<std::string> named;
    std::string prefix;   // the lines a netmail or copy begins with
    std::string block;    // an export block
};

struct ForwardContext {
    const RunSettings& settings;
    const ScriptTables& tables;
    MessageBase& base;
    // Every change of a file goes through the run's transaction.
    RunTransaction& transaction;
    Console& console;
    const FromBoardEntry& board_entry;
    TextBuffers& buffers;
    // Told of each message forwarded; none when null.
    RunReport* report = nullptr;
    // The record of the message in hand, when someone keeps one: each action
    // adds its way.
    ForwardedMessage* record = nullptr;
};

// One selected message while it is handled.
struct SelectedMessage {
    std::size_t position = 0;
    MsgHdrRecord header{};  // as read from MSGHDR.BBS
    const NameEntry* name = nullptr;
    std::string to_display;  // to_name and from_name, upper case
    std::string from_display;
    MessageText text;  // the text up to its first NUL
};

void forward_as_netmail(ForwardContext& context, SelectedMessage& message);
void copy_to_board(ForwardContext& context, SelectedMessage& message);
void append_to_ascii_file(ForwardContext& context, SelectedMessage& message);
void dispose_of_original(ForwardContext& context, SelectedMessage& message);

// Whether a forwarded original of this name stays (marked) rather than being
// deleted: the name's KEEP or DELETE, else KEEPORIGINAL.
bool keeps_original(const NameEntry& name, const RunSettings& settings);

}  // namespace veldorin
