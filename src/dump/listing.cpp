// The default output: the MSGINFO.BBS counters, then one line per message position.
#include "dump/listing.h"

#include <string>
#include <vector>

#include "baseview/check.h"
#include "baseview/escape.h"
#include "baseview/message_listing.h"
#include "baseview/message_view.h"

namespace veldorin::dump {


namespace {

// Prints the whole base as lines of text: counters, file sizes, export queues, then the messages
// that pass the filter. write_listing sets that order and builds a fresh view for each position it
// examines, so nothing is carried from one message to the next. Lines go out by length rather than
// as C strings, so a zero byte would not cut one short. positions_numbered shares its number test
// with the listing, which lets a caller find out beforehand whether a number would match anything.
void put(std::FILE* out, const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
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
    // The record counts above leave out a part record at a file's end, so it gets a damage line
    // here. A remainder of zero counts as false and prints nothing.
    for (const auto& [file, size] : files)
        if (std::size_t rest = file->trailing_bytes(size))
            put(out, "damage file=" + file->dos_name() + " trailing_bytes=" + std::to_string(rest));
}

// Each export queue beside the base: its entries in order, each with the
// number of the message whose header it names.
void write_queues(std::FILE* out, const BaseImage& base)
{
    for (std::size_t q = 0; q < base.queues.size(); ++q) {
        const QueueFile& queue = base.queues[q];
        if (!queue.present)
            continue;
        const std::string file = std::string(" file=") + EXPORT_QUEUE_NAMES[q];
        if (!queue.error.empty()) {
            put(out, "queue" + file + " unreadable=" + quoted(queue.error));
            continue;
        }
        const QueueEntries entries = queue_entries(queue);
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
    // Boards count from 1. Only a zero count is left out, so a negative one, which can only be
    // damage, still shows.
    for (int board = 1; board <= BOARD_COUNT; ++board)
        if (std::int16_t count = base.info.active_on(board))
            put(out, "active board=" + std::to_string(board) + " count=" + std::to_string(count) +
                         area_word(names, board));
}

bool on_board(const MessageView& view, int board)
{
    // The index record decides wherever there is one, even if the header names another board. A
    // position with index board 3 and header board 5 is listed for 3 alone; the header counts only
    // when the index record is missing.
    if (view.index)
        return view.index->board == board;
    return view.header && view.header->board == board;
}

bool numbered(const MessageView& view, std::int16_t number)
{
    return (view.index && view.index->msg_number == number) || (view.header && view.header->msg_number == number);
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
    // These three parts describe the base as a whole and are written in full whatever the filter
    // says.
    write_counters(out, base, names);
    write_file_counts(out, base);
    write_queues(out, base);
    for (std::size_t position = 0; position < base.positions(); ++position) {
        // The filters combine, so a message must pass each one that is set. This one needs no
        // records and therefore runs before the view is decoded.
        if (filter.position && *filter.position != position)
            continue;
        MessageView view = view_at(base, position);
        if (filter.board && !on_board(view, *filter.board))
            continue;
        if (filter.number && !numbered(view, *filter.number))
            continue;
        std::string lines = message_lines(base, names, view, filter.text);
        std::fwrite(lines.data(), 1, lines.size(), out);
    }
}

}  // namespace veldorin::dump
