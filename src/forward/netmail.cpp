// Forwarding as FidoNet netmail into the netmail board.
#include "forward/engine.h"
#include "msgbase/text_store.h"
#include "platform/format.h"
#include "platform/version.h"

namespace veldorin {

namespace {

std::string own_address_text(const RunSettings& settings)
{
    return format_text("%u:%d/%d", static_cast<unsigned>(settings.own_zone), settings.own_net,
                       settings.own_node);
}

std::string destination_address_text(const RunSettings& settings, const NetAddress& address)
{
    // In the system's own point net the node number is the point's number.
    if (address.net == settings.point_net && address.zone == settings.own_zone)
        return own_address_text(settings) + format_text(".%d", address.node);
    std::string text = format_text("%u:%d/%d", static_cast<unsigned>(address.zone), address.net,
                                   address.node);
    if (address.point != 0)
        text += format_text(".%d", address.point);
    return text;
}

}  // namespace

void forward_as_netmail(ForwardContext& context, SelectedMessage& message)
{
    const RunSettings& settings = context.settings;
    const NameEntry& name = *message.name;
    MessageBase& base = context.base;

    MsgHdrRecord netmail = message.header;
    std::int16_t number = take_message_number(base, settings.netmail_board);
    if (settings.display_log)
        context.console.write(format_text("\n  Forwarding as netmail-message No. %d", number));

    netmail.msg_number = number;
    netmail.prev_reply = 0;
    netmail.next_reply = 0;
    netmail.dest_zone = name.address.zone;
    netmail.dest_net = name.address.net;
    netmail.dest_node = name.address.node;
    netmail.orig_zone = settings.own_zone;
    netmail.orig_net = settings.own_net;
    netmail.orig_node = settings.own_node;
    netmail.msg_attr =
        static_cast<std::uint8_t>(message.header.msg_attr | context.board_entry.msg_attr_or | ATTR_NETMAIL_OUT);
    netmail.net_attr = static_cast<std::uint8_t>(message.header.net_attr | context.board_entry.net_attr_or);
    netmail.board = settings.netmail_board;

    std::string text;
    if (name.address.point != 0)
        text += format_text("%s %d\r\n", "\x01TOPT", name.address.point);
    if (settings.forward_text) {
        std::string own = own_address_text(settings);
        text += format_text("* Original:  FROM ... %s (%s)\r\n* Original:  TO ..... %s (%s)\r\n"
                            "* Forwarded: BY ..... %s at %s\r\n",
                            message.from_display.c_str(), own.c_str(), message.to_display.c_str(),
                            destination_address_text(settings, name.address).c_str(),
                            VELDORIN_VERSION_TEXT, own.c_str());
        text += format_text("* Moved:     FROM ... AREA %s\r\n", context.board_entry.board_name);
        text += "\r\n";
    }
    text += message.text;
    append_message(base, netmail, text);
}

}  // namespace veldorin
