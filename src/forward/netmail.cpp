// Forwarding as FidoNet netmail into the netmail board.
#include <cstring>

#include "forward/message_actions.h"
#include "platform/format.h"
#include "platform/version.h"

namespace veldorin {

namespace {

// Zone 2, net 240 and node 5 give "2:240/5".
void append_address(std::string& out, unsigned zone, int net, int node)
{
    append_decimal(out, zone);
    out += ':';
    append_decimal(out, net);
    out += '/';
    append_decimal(out, node);
}

void append_own_address(std::string& out, const RunSettings& settings)
{
    append_address(out, settings.own_zone, settings.own_net, settings.own_node);
}

// With own address 2:240/5 and point net 9999, the address 2:9999/7 is written as "2:240/5.7", and
// its point field is not looked at. Outside that net a point is added only when it is not 0, so
// 2:240/8 with point 3 gives "2:240/8.3".
void append_destination(std::string& out, const RunSettings& settings, const NetAddress& address)
{
    // In the system's own point net the node number is the point's number.
    if (address.net == settings.point_net && address.zone == settings.own_zone) {
        append_own_address(out, settings);
        out += '.';
        append_decimal(out, address.node);
        return;
    }
    append_address(out, address.zone, address.net, address.node);
    if (address.point != 0) {
        out += '.';
        append_decimal(out, address.point);
    }
}

}  // namespace

void forward_as_netmail(ForwardContext& context, SelectedMessage& message)
{
    const RunSettings& settings = context.settings;
    const NameEntry& name = *message.name;
    MsgHdrRecord netmail = message.header;
    std::int16_t number = context.transaction.take_message_number(settings.netmail_board);
    if (settings.display_log) {
        std::string& line = context.buffers.line;
        line.assign("\n  Forwarding as netmail-message No. ");
        append_decimal(line, number);
        context.console.write(line);
    }

    netmail.msg_number = number;
    netmail.prev_reply = 0;
    netmail.next_reply = 0;
    netmail.dest_zone = name.address.zone;
    netmail.dest_net = name.address.net;
    netmail.dest_node = name.address.node;
    netmail.orig_zone = settings.own_zone;
    netmail.orig_net = settings.own_net;
    netmail.orig_node = settings.own_node;
    netmail.msg_attr = new_message_attr(message.header.msg_attr | context.board_entry.msg_attr_or | ATTR_NETMAIL_OUT);
    netmail.net_attr = static_cast<std::uint8_t>(message.header.net_attr | context.board_entry.net_attr_or);
    netmail.board = settings.netmail_board;

    std::string& prefix = context.buffers.prefix;
    prefix.clear();
    if (name.address.point != 0) {
        prefix += "\x01TOPT ";
        append_decimal(prefix, name.address.point);
        prefix += "\r\n";
    }
    if (settings.forward_text) {
        prefix += "* Original:  FROM ... ";
        prefix += message.from_display;
        prefix += " (";
        append_own_address(prefix, settings);
        prefix += ")\r\n* Original:  TO ..... ";
        prefix += message.to_display;
        prefix += " (";
        append_destination(prefix, settings, name.address);
        prefix += ")\r\n* Forwarded: BY ..... " VELDORIN_VERSION_TEXT " at ";
        append_own_address(prefix, settings);
        prefix += "\r\n* Moved:     FROM ... AREA ";
        prefix += context.board_entry.board_name;
        prefix += "\r\n\r\n";
    }
    context.transaction.append_message(netmail, prefix, message.text);
    if (context.record != nullptr) {
        ForwardedWay way;
        way.kind = ForwardedWay::Kind::netmail;
        way.number = number;
        way.address = {netmail.dest_zone, netmail.dest_net, netmail.dest_node, name.address.point};
        context.record->ways.push_back(way);
    }
}

}  // namespace veldorin
