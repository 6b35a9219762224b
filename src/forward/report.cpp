// The words for a message forwarded, shared by everything that tells of a run.
#include "forward/report.h"

namespace veldorin {

namespace {

// Puts a forwarded message into one line: forwarded_line() writes the head with the original's
// number, addressee and board, adds a phrase from way_words() for each way in stored order, and
// closes with what became of the original.
std::string node_of(const NetAddress& address)
{
    std::string text = std::to_string(address.zone) + ":" + std::to_string(address.net) + "/" +
                       std::to_string(address.node);
    // The point is told apart from the node: zone 2, net 310, node 7, point 5 gives "2:310/7
    // (point 5)".
    if (address.point != 0)
        text += " (point " + std::to_string(address.point) + ")";
    return text;
}

std::string way_words(const ForwardedWay& way)
{
    switch (way.kind) {
    case ForwardedWay::Kind::netmail:
        return "netmail " + std::to_string(way.number) + " to " + node_of(way.address);
    case ForwardedWay::Kind::copy:
        return "copy " + std::to_string(way.number) + " into board " + std::to_string(way.board) + " " +
               way.board_name;
    case ForwardedWay::Kind::file:
        return "file " + way.path + " (" + way.system_path + ")";
    }
    return "";
}

}  // namespace

std::string forwarded_line(const ForwardedMessage& message)
{
    std::string line = "Msg " + std::to_string(message.number) + " to " + message.addressee + " (board " +
                       std::to_string(message.board) + " " + message.board_name + "): ";
    // Each way brings its own "; ", so the closing words need no separator; without ways they
    // follow the colon directly.
    for (const ForwardedWay& way : message.ways)
        line += way_words(way) + "; ";
    line += message.kept ? "original kept, marked forwarded" : "original deleted";
    return line;
}

}  // namespace veldorin
