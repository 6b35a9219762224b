// Forwarding as a copy into another board of the same message base.
#include "forward/message_actions.h"
#include "platform/format.h"

namespace veldorin {

void copy_to_board(ForwardContext& context, SelectedMessage& message)
{
    const NameEntry& name = *message.name;
    MsgHdrRecord copy = message.header;
    std::int16_t number = context.transaction.take_message_number(name.board_number);
    if (context.settings.display_log) {
        std::string& line = context.buffers.line;
        line.assign("\n  Forwarding as message-copy to board ");
        line += name.board_name;
        context.console.write(line);
    }

    copy.msg_number = number;
    copy.board = name.board_number;
    copy.prev_reply = 0;
    copy.next_reply = 0;
    copy.msg_attr = new_message_attr(copy.msg_attr);

    std::string& prefix = context.buffers.prefix;
    prefix.assign("* Moved:     FROM ... AREA ");
    prefix += context.board_entry.board_name;
    prefix += "\r\n\r\n";
    context.transaction.append_message(copy, prefix, message.text);
    if (context.record != nullptr) {
        ForwardedWay way;
        way.kind = ForwardedWay::Kind::copy;
        way.number = number;
        way.board = name.board_number;
        way.board_name = name.board_name;
        context.record->ways.push_back(way);
    }
}

}  // namespace veldorin
