// One message position in the words of veldorin-dump's listing.
#include "baseview/message_listing.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "baseview/escape.h"

namespace veldorin {

namespace {

// Builds the listing of one message as text, without printing it. message_lines assembles the msg
// line field by field and collects a damage entry whenever a value fails its test, then writes the
// line, the damage and, if asked, the text. Stored strings pass through the escaping functions, so
// no byte in them can break a line in two.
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
    // Comparing with the mask demands all of its bits, while the plain tests around it accept any
    // bit of theirs.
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

void add_number(std::string& out, long long value)
{
    char digits[24];
    const auto done = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, done.ptr);
}

void add_address(std::string& out, unsigned zone, std::int16_t net, std::int16_t node)
{
    add_number(out, zone);
    out += ':';
    add_number(out, net);
    out += '/';
    add_number(out, node);
}

// One string field of the header as " NAME=\"...\"", and a damage word
// for it when its length byte exceeds its capacity.
template <std::size_t Capacity>
void add_field(std::string& out, std::vector<std::string>& damage, const char* name, const PascalString<Capacity>& field)
{
    out += ' ';
    out += name;
    out += '=';
    append_quoted(out, field.view());
    if (field.length > Capacity)
        damage.push_back(std::string("field=") + name + " length_byte=" + std::to_string(field.length) +
                         " capacity=" + std::to_string(Capacity));
}

// Splits at each CR and writes an empty line for two in a row. "A\r\rB" gives the lines A, empty
// and B, then chars=4 and cr_at_end=no. Empty text gives the end line alone.
void put_text(std::string& out, std::size_t position, const std::string& text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t cr = text.find('\r', start);
        if (cr == std::string::npos)
            cr = text.size();
        put(out, "text " + visible_line(std::string_view(text).substr(start, cr - start)));
        // Steps over the CR. When none was found, this passes the end of the text and stops the
        // loop.
        start = cr + 1;
    }
    bool closed = !text.empty() && text.back() == '\r';
    put(out, "end pos=" + std::to_string(position) + " chars=" + std::to_string(text.size()) +
                 " cr_at_end=" + (closed ? "yes" : "no"));
}

}  // namespace

// The leading space belongs to the result, so callers can append it directly whether or not the
// board has a name.
std::string area_word(const BoardNames& names, int board)
{
    std::string name = names.name(board);
    return name.empty() ? "" : " area=" + quoted(name);
}

std::string message_lines(const BaseImage& base, const BoardNames& names, const MessageView& view, bool with_text)
{
    std::string out;
    std::string pos = std::to_string(view.position);
    std::string line;
    line.reserve(512);  // a whole msg line, grown once
    line += "msg pos=";
    line += pos;
    std::vector<std::string> damage;
    if (view.index) {
        line += " number=";
        add_number(line, view.index->msg_number);
        line += " board=";
        add_number(line, view.index->board);
        line += area_word(names, view.index->board);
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
    // Made in place: the listing makes this line for every position.
    line += " header=";
    add_number(line, h.msg_number);
    line += " header_board=";
    add_number(line, h.board);
    line += " attr=";
    line += hex_byte(h.msg_attr);
    line += " net_attr=";
    line += hex_byte(h.net_attr);
    line += " flags=";
    line += flag_words(h.msg_attr, h.net_attr);
    if (!board_in_range(h.board))
        damage.push_back("field=header_board value=" + std::to_string(h.board));
    add_field(line, damage, "date", h.post_date);
    add_field(line, damage, "time", h.post_time);
    add_field(line, damage, "from", h.from_name);
    add_field(line, damage, "to", h.to_name);
    add_field(line, damage, "subject", h.subject);
    line += " blocks=";
    add_number(line, h.start_block);
    line += '+';
    add_number(line, h.block_count);
    line += " orig=";
    add_address(line, h.orig_zone, h.orig_net, h.orig_node);
    line += " dest=";
    add_address(line, h.dest_zone, h.dest_net, h.dest_node);
    line += " reply_to=";
    add_number(line, h.prev_reply);
    line += " next_reply=";
    add_number(line, h.next_reply);
    if (!text_within(base, h))
        damage.push_back("field=blocks start=" + std::to_string(h.start_block) +
                         " count=" + std::to_string(h.block_count) +
                         " text_blocks=" + std::to_string(base.text_blocks()));
    // The msg line is most often all there is: it becomes the lines whole.
    line += '\n';
    out = std::move(line);
    for (const std::string& d : damage)
        put(out, "damage pos=" + pos + " " + d);
    if (with_text)
        put_text(out, view.position, read_text(base, h));
    return out;
}

}  // namespace veldorin
