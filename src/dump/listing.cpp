// The default output: the MSGINFO.BBS counters, then one line per message position.
#include "dump/listing.h"

#include <string>
#include <vector>

#include "baseview/check.h"
#include "baseview/escape.h"
#include "baseview/message_view.h"

namespace veldorin::dump {

using baseview::BaseImage;
using baseview::board_in_range;
using baseview::BoardFile;
using baseview::BoardNames;
using baseview::MessageView;
using baseview::quoted;
using baseview::read_text;
using baseview::string_field;
using baseview::StringField;
using baseview::text_within;
using baseview::view_at;
using baseview::visible_line;

namespace {

std::string hex_byte(unsigned value)
{
    static const char hex[] = "0123456789ABCDEF";
    return std::string("0x") + hex[(value >> 4) & 0x0F] + hex[value & 0x0F];
}

void put(std::FILE* out, const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
}

std::string area_of(const BoardNames& names, int board)
{
    std::string name = names.name(board);
    return name.empty() ? "" : " area=" + quoted(name);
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

void write_file_counts(std::FILE* out, const BaseImage& base)
{
    put(out, "records index=" + std::to_string(base.index_records()) +
                 " header=" + std::to_string(base.header_records()) +
                 " to_index=" + std::to_string(base.to_index_records()) +
                 " text_blocks=" + std::to_string(base.text_blocks()));
    const std::pair<const BoardFile*, std::size_t> files[] = {
        {&base.index_file, MSGIDX_RECORD_SIZE},
        {&base.header_file, MSGHDR_RECORD_SIZE},
        {&base.to_index_file, MSGTOIDX_RECORD_SIZE},
        {&base.text_file, MSGTXT_BLOCK_SIZE}};
    for (const auto& [file, size] : files)
        if (std::size_t rest = file->trailing_bytes(size))
            put(out, "damage file=" + file->dos_name() + " trailing_bytes=" + std::to_string(rest));
}

// Each export queue beside the base: its entries in order, each with the
// number of the message whose header it names.
void write_queues(std::FILE* out, const BaseImage& base)
{
    for (std::size_t q = 0; q < base.queues.size(); ++q) {
        const baseview::QueueFile& queue = base.queues[q];
        if (!queue.present)
            continue;
        const std::string file = std::string(" file=") + EXPORT_QUEUE_NAMES[q];
        if (!queue.error.empty()) {
            put(out, "queue" + file + " unreadable=" + quoted(queue.error));
            continue;
        }
        const QueueEntries entries = baseview::queue_entries(queue);
        put(out, "queue" + file + " entries=" + std::to_string(entries.positions.size()));
        for (std::uint16_t position : entries.positions) {
            const unsigned char* record = base.header_file.record(position, MSGHDR_RECORD_SIZE);
            const std::string number =
                record == nullptr ? "-" : std::to_string(reinterpret_cast<const MsgHdrRecord*>(record)->msg_number);
            put(out, "queued" + file + " pos=" + std::to_string(position) + " number=" + number);
        }
        if (entries.trailing)
            put(out, "damage" + file + " trailing_bytes=1");
    }
}

void write_counters(std::FILE* out, const BaseImage& base, const BoardNames& names)
{
    put(out, "info low_msg=" + std::to_string(base.info.low_msg) +
                 " high_msg=" + std::to_string(base.info.high_msg) +
                 " active_total=" + std::to_string(base.info.active_total));
    for (int board = 1; board <= BOARD_COUNT; ++board)
        if (std::int16_t count = base.info.active_on(board))
            put(out, "active board=" + std::to_string(board) + " count=" + std::to_string(count) +
                         area_of(names, board));
}

void write_text(std::FILE* out, std::size_t position, const std::string& text)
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

void write_message(std::FILE* out, const BaseImage& base, const BoardNames& names,
                   const MessageView& view, bool with_text)
{
    std::string pos = std::to_string(view.position);
    std::string line = "msg pos=" + pos;
    std::vector<std::string> damage;
    if (view.index) {
        line += " number=" + std::to_string(view.index->number) +
                " board=" + std::to_string(view.index->board) + area_of(names, view.index->board);
        if (!board_in_range(view.index->board))
            damage.push_back("field=board value=" + std::to_string(view.index->board));
    } else {
        line += " number=missing board=missing";
    }
    if (!view.header) {
        put(out, line + " header=missing");
        for (const std::string& d : damage)
            put(out, "damage pos=" + pos + " " + d);
        return;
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
        write_text(out, view.position, read_text(base, h));
}

bool on_board(const MessageView& view, int board)
{
    if (view.index)
        return view.index->board == board;
    return view.header && view.header->board == board;
}

bool numbered(const MessageView& view, std::int16_t number)
{
    return (view.index && view.index->number == number) || (view.header && view.header->msg_number == number);
}

}  // namespace

std::vector<std::size_t> positions_numbered(const BaseImage& base, std::int16_t number)
{
    std::vector<std::size_t> found;
    for (std::size_t position = 0; position < base.positions(); ++position)
        if (numbered(view_at(base, position), number))
            found.push_back(position);
    return found;
}

void write_listing(std::FILE* out, const BaseImage& base, const BoardNames& names,
                   const ListingFilter& filter)
{
    write_counters(out, base, names);
    write_file_counts(out, base);
    write_queues(out, base);
    for (std::size_t position = 0; position < base.positions(); ++position) {
        if (filter.position && *filter.position != position)
            continue;
        MessageView view = view_at(base, position);
        if (filter.board && !on_board(view, *filter.board))
            continue;
        if (filter.number && !numbered(view, *filter.number))
            continue;
        write_message(out, base, names, view, filter.text);
    }
}

}  // namespace veldorin::dump
