// Forwarding as a copy into another board of the same message base.
#include "forward/engine.h"
#include "msgbase/text_store.h"
#include "platform/format.h"

namespace veldorin {

void copy_to_board(ForwardContext& context, SelectedMessage& message)
{
    const NameEntry& name = *message.name;
    MessageBase& base = context.base;

    MsgHdrRecord copy = message.header;
    std::int16_t number = take_message_number(base, name.board_number);
    if (context.settings.display_log)
        context.console.write(format_text("\n  Forwarding as message-copy to board %s", name.board_name));

    copy.msg_number = number;
    copy.board = name.board_number;
    copy.prev_reply = 0;
    copy.next_reply = 0;

    std::string text = format_text("* Moved:     FROM ... AREA %s\r\n", context.board_entry.board_name);
    text += "\r\n";
    text += message.text;
    append_message(base, copy, text);
}

}  // namespace veldorin
