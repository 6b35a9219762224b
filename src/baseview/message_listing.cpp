// One message position in the words of veldorin-dump's listing.
#include "baseview/message_listing.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "baseview/escape.h"

namespace veldorin {

namespace {

std::string hex_byte(unsigned value)
{
    static const char hex[] = "0123456789ABCDEF";
    return std::string("0x") + hex[(value >> 4) & 0x0F] + hex[value & 0x0F];
}

void put(std::string& out, const std::string& line)
{
    out += line;
    out += '\n';
}

// The attribute bits the forwarder tests or sets, as words.
std::string flag_words(std::uint8_t msg_attr, std::uint8_t net_attr)
{
    std::vector<const char*> words;
    if (msg_attr & ATTR_DELETED)
        words.push_back("deleted");
    if ((msg_attr & ATTR_NETMAIL_OUT) == ATTR_NETMAIL_OUT)
        words.push_back("netmail");
    if (msg_attr & ATTR_PRIVATE)
        words.push_back("private");
    if (msg_attr & ATTR_FORWARDED)
        words.push_back("forwarded");
    if (net_attr & NETATTR_KILL_SENT)
        words.push_back("kill-sent");
    if (words.empty())
        return "-";
    std::string joined;
    for (const char* w : words) {
        if (!joined.empty())
            joined += ',';
        joined += w;
    }
    return joined;
}

struct NamedField {
    const char* name;
    StringField field;
};

std::vector<NamedField> string_fields(const MsgHdrRecord& h)
{
    return {{"date", string_field(h.post_date)},
            {"time", string_field(h.post_time)},
            {"from", string_field(h.from_name)},
            {"to", string_field(h.to_name)},
            {"subject", string_field(h.subject)}};
}

std::string address(unsigned zone, std::int16_t net, std::int16_t node)
{
    return std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
}

void put_text(std::string& out, std::size_t position, const std::string& text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t cr = text.find('\r', start);
        if (cr == std::string::npos)
            cr = text.size();
        put(out, "text " + visible_line(std::string_view(text).substr(start, cr - start)));
        start = cr + 1;
    }
    bool closed = !text.empty() && text.back() == '\r';
    put(out, "end pos=" + std::to_string(position) + " chars=" + std::to_string(text.size()) +
                 " cr_at_end=" + (closed ? "yes" : "no"));
}

}  // namespace

std::string area_word(const BoardNames& names, int board)
{
    std::string name = names.name(board);
    return name.empty() ? "" : " area=" + quoted(name);
}

std::string message_lines(const BaseImage& base, const BoardNames& names, const MessageView& view, bool with_text)
{
    std::string out;
    std::string pos = std::to_string(view.position);
    std::string line = "msg pos=" + pos;
    std::vector<std::string> damage;
    if (view.index) {
        line += " number=" + std::to_string(view.index->msg_number) +
                " board=" + std::to_string(view.index->board) + area_word(names, view.index->board);
        if (!board_in_range(view.index->board))
            damage.push_back("field=board value=" + std::to_string(view.index->board));
    } else {
        line += " number=missing board=missing";
    }
    if (!view.header) {
        put(out, line + " header=missing");
        for (const std::string& d : damage)
            put(out, "damage pos=" + pos + " " + d);
        return out;
    }
    const MsgHdrRecord& h = *view.header;
    line += " header=" + std::to_string(h.msg_number) + " header_board=" + std::to_string(h.board) +
            " attr=" + hex_byte(h.msg_attr) + " net_attr=" + hex_byte(h.net_attr) +
            " flags=" + flag_words(h.msg_attr, h.net_attr);
    if (!board_in_range(h.board))
        damage.push_back("field=header_board value=" + std::to_string(h.board));
    for (const NamedField& f : string_fields(h)) {
        line += std::string(" ") + f.name + "=" + quoted(f.field.value);
        if (f.field.damaged())
            damage.push_back(std::string("field=") + f.name + " length_byte=" +
                             std::to_string(f.field.length_byte) +
                             " capacity=" + std::to_string(f.field.capacity));
    }
    line += " blocks=" + std::to_string(h.start_block) + "+" + std::to_string(h.block_count);
    line += " orig=" + address(h.orig_zone, h.orig_net, h.orig_node) +
            " dest=" + address(h.dest_zone, h.dest_net, h.dest_node) +
            " reply_to=" + std::to_string(h.prev_reply) + " next_reply=" + std::to_string(h.next_reply);
    if (!text_within(base, h))
        damage.push_back("field=blocks start=" + std::to_string(h.start_block) +
                         " count=" + std::to_string(h.block_count) +
                         " text_blocks=" + std::to_string(base.text_blocks()));
    put(out, line);
    for (const std::string& d : damage)
        put(out, "damage pos=" + pos + " " + d);
    if (with_text)
        put_text(out, view.position, read_text(base, h));
    return out;
}

}  // namespace veldorin
