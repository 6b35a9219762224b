// Forwarding as a copy into another board of the same message base.
#include "msgbase/text_store.h"
#include "forward/select.h"
#include "run/text_format.h"

namespace veldorin {

void copy_to_board(ForwardContext& context, SelectedMessage& message)
{
    const NameEntry& name = *message.name;
    MessageBase& base = context.base;

    MsgHdrRecord copy = message.header;
    std::int16_t number = take_message_number(base, name.board_number);
    if (context.settings.display_log)
        context.console.write(format_text("\n  Forwarding as message-copy to board %s", name.board_name));

    copy.set_msg_number(number);
    copy.set_board(name.board_number);
    copy.set_prev_reply(0);
    copy.set_next_reply(0);

    std::string text = format_text("* Moved:     FROM ... AREA %s\r\n", context.board_entry.board_name);
    text += "\r\n";
    text += message.text;
    append_message(base, copy, text);
}

}  // namespace veldorin
