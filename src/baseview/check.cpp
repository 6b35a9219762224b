// --check: the consistency rules of the message base, one text per problem found.
#include "baseview/check.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <optional>

#include "baseview/message_view.h"
#include "platform/format.h"

namespace veldorin {

namespace {

using std::to_string;

// The last block a 16-bit block number reaches is block 65535.
constexpr std::size_t TEXT_BLOCK_LIMIT = 65536;

// Compares the files of a base image with each other and turns each disagreement into text,
// changing nothing. check_base measures the files first, then makes one pass over the positions:
// check_position judges each by itself, while NumberOrder gathers the live numbers that have to be
// compared across positions. Repeats and counters follow, since they need the whole index.
// check_queues stands apart and returns notes that check_base does not include.
std::string hex_bit(unsigned bit)
{
    static const char hex[] = "0123456789ABCDEF";
    return std::string("0x") + hex[(bit >> 4) & 0x0F] + hex[bit & 0x0F];
}

std::string at(std::size_t position)
{
    return "position " + to_string(position) + ": ";
}

// MSGIDX.BBS is the measure for the other two, because record i of all three files describes the
// same message. Only whole records are compared here; a part record at the end gets a problem of
// its own, so one damaged file can give two.
void check_file_sizes(const BaseImage& base, std::vector<std::string>& problems)
{
    std::size_t index = base.index_records();
    if (base.header_records() != index)
        problems.push_back("MSGHDR.BBS holds " + count_of(base.header_records(), "record", "records") +
                           ", MSGIDX.BBS " + to_string(index));
    if (base.to_index_records() != index)
        problems.push_back("MSGTOIDX.BBS holds " + count_of(base.to_index_records(), "record", "records") +
                           ", MSGIDX.BBS " + to_string(index));
    // Each file is paired with its own record size, as the remainder means nothing with another
    // file's size.
    const std::pair<const BoardFile*, std::size_t> parallel[] = {
        {&base.index_file, MSGIDX_RECORD_SIZE},
        {&base.header_file, MSGHDR_RECORD_SIZE},
        {&base.to_index_file, MSGTOIDX_RECORD_SIZE}};
    for (const auto& [file, size] : parallel)
        if (std::size_t rest = file->trailing_bytes(size))
            problems.push_back(file->dos_name() + " ends in a part record of " + count_of(rest, "byte", "bytes"));
    if (base.text_file.trailing_bytes(MSGTXT_BLOCK_SIZE) != 0)
        problems.push_back("MSGTXT.BBS holds " + count_of(base.text_file.size(), "byte", "bytes") +
                           ", not a whole number of 256-byte blocks");
    // Block numbers are 16 bits wide: a block beyond them cannot be read, and
    // a program that posts after it wraps its first block to the start.
    if (base.text_blocks() > TEXT_BLOCK_LIMIT)
        problems.push_back("MSGTXT.BBS holds " + to_string(base.text_blocks()) + " blocks, more than the " +
                           to_string(TEXT_BLOCK_LIMIT) + " that 16-bit block numbers reach");
}

// The live numbers of the index: each must stand at one position only, and on
// each board each must be greater than the live number before it there. A
// number's positions are gathered only for the numbers seen twice, on a second
// pass, so that a sound base costs two bits per number and no allocation.
class NumberOrder {
public:
    void visit(const MessageView& view, std::vector<std::string>& problems)
    {
        if (!view.live())
            return;
        std::int16_t number = view.index->msg_number;
        const auto bit = static_cast<std::uint16_t>(number);
        if (seen_[bit]) {
            repeated_[bit] = true;
            any_repeated_ = true;
        }
        seen_[bit] = true;
        std::optional<Seen>& previous = last_on_board_[view.index->board];
        // An equal number is a repeat, which the repeat rule reports.
        if (previous && number < previous->number)
            problems.push_back(at(view.position) + "number " + to_string(number) + " on board " +
                               to_string(view.index->board) + " follows number " +
                               to_string(previous->number) + " at position " +
                               to_string(previous->position));
        previous = Seen{number, view.position};
    }

    // One problem per repeated number, in the order of their first positions.
    void report_repeats(const BaseImage& base, std::vector<std::string>& problems) const
    {
        if (!any_repeated_)
            return;
        // In the order of first positions, as the walk meets them.
        std::vector<std::pair<std::int16_t, std::vector<std::size_t>>> repeats;
        std::map<std::int16_t, std::size_t> slot;
        for (std::size_t position = 0; position < base.index_records(); ++position) {
            const auto* index =
                reinterpret_cast<const MsgIdxRecord*>(base.index_file.record(position, MSGIDX_RECORD_SIZE));
            if (!index->live() || !repeated_[static_cast<std::uint16_t>(index->msg_number)])
                continue;
            auto [entry, added] = slot.try_emplace(index->msg_number, repeats.size());
            if (added)
                repeats.emplace_back(index->msg_number, std::vector<std::size_t>());
            repeats[entry->second].second.push_back(position);
        }
        for (const auto& [number, positions] : repeats) {
            std::string line = "number " + to_string(number) + " is live at positions ";
            for (std::size_t k = 0; k < positions.size(); ++k)
                line += (k == 0 ? "" : ", ") + to_string(positions[k]);
            problems.push_back(line);
        }
    }

private:
    struct Seen {
        std::int16_t number;
        std::size_t position;
    };
    std::array<std::optional<Seen>, 256> last_on_board_{};
    std::bitset<65536> seen_, repeated_;
    bool any_repeated_ = false;
};

void check_position(const BaseImage& base, const MessageView& view, std::vector<std::string>& problems)
{
    if (view.live() && view.header) {
        const MsgHdrRecord& h = *view.header;
        if (h.msg_number != view.index->msg_number)
            problems.push_back(at(view.position) + "header number " + to_string(h.msg_number) +
                               ", index number " + to_string(view.index->msg_number));
        if (h.board != view.index->board)
            problems.push_back(at(view.position) + "header board " + to_string(h.board) +
                               ", index board " + to_string(view.index->board));
    }
    if (view.live() && !board_in_range(view.index->board))
        problems.push_back(at(view.position) + "live index record on board " +
                           to_string(view.index->board) + ", which has no counter in MSGINFO.BBS");
    // Readers that take the number as unsigned see these as live messages.
    if (view.index && view.index->msg_number < -1)
        problems.push_back(at(view.position) + "index number " + to_string(view.index->msg_number) +
                           " is below -1");
    if (view.header && std::size_t{view.header->start_block} + view.header->block_count > TEXT_BLOCK_LIMIT)
        problems.push_back(at(view.position) + "text blocks " + to_string(view.header->start_block) + "+" +
                           to_string(view.header->block_count) + " pass block " + to_string(TEXT_BLOCK_LIMIT - 1) +
                           ", the last that 16-bit block numbers reach");
    else if (view.header && !text_within(base, *view.header))
        problems.push_back(at(view.position) + "text blocks " + to_string(view.header->start_block) +
                           "+" + to_string(view.header->block_count) + " reach beyond the " +
                           to_string(base.text_blocks()) + " whole blocks of MSGTXT.BBS");
    if (view.header && view.to_index && !addressee_record_fits(view))
        problems.push_back(at(view.position) + "MSGTOIDX.BBS reads " +
                           shown(string_field(view.to_index->to_name)) + ", header to_name " +
                           shown(string_field(view.header->to_name)) +
                           (view.deleted() ? " (deleted message)" : ""));
}

void check_counters(const BaseImage& base, std::vector<std::string>& problems)
{
    const LiveCount live = base.live_count();
    if (base.info.active_total.value() != live.total)
        problems.push_back("MSGINFO.BBS active_total is " + to_string(base.info.active_total.value()) +
                           ", live index records " + to_string(live.total));
    for (int board = 1; board <= BOARD_COUNT; ++board)
        if (base.info.active_on(board) != live.on(board))
            problems.push_back("MSGINFO.BBS board_active of board " + to_string(board) + " is " +
                               to_string(base.info.active_on(board)) + ", live index records " +
                               to_string(live.on(board)));
    // The next program to post takes high_msg + 1: below a live number it
    // gives that number out again, below 0 a number that is not live.
    if (live.highest > 0 && base.info.high_msg.value() < live.highest)
        problems.push_back("MSGINFO.BBS high_msg is " + to_string(base.info.high_msg.value()) +
                           ", below live number " + to_string(live.highest) + " at position " +
                           to_string(live.highest_at));
    else if (base.info.high_msg.value() < 0)
        problems.push_back("MSGINFO.BBS high_msg is " + to_string(base.info.high_msg.value()) + ", below 0");
    // A reader that starts at low_msg would pass over the live messages below it.
    if (live.lowest > 0 && base.info.low_msg.value() > live.lowest)
        problems.push_back("MSGINFO.BBS low_msg is " + to_string(base.info.low_msg.value()) +
                           ", above live number " + to_string(live.lowest) + " at position " +
                           to_string(live.lowest_at));
}

}  // namespace

std::vector<std::string> check_base(const BaseImage& base)
{
    std::vector<std::string> problems;
    check_file_sizes(base, problems);
    NumberOrder numbers;
    for (std::size_t position = 0; position < base.positions(); ++position) {
        MessageView view = view_at(base, position);
        check_position(base, view, problems);
        numbers.visit(view, problems);
    }
    numbers.report_repeats(base, problems);
    check_counters(base, problems);
    return problems;
}

std::vector<std::string> check_notes(const BaseImage& base)
{
    std::vector<std::string> notes;
    // A message deleted in its header alone, as some programs delete and as
    // a deletion cut short between its two writes leaves it: every reader
    // takes it as deleted, and the counters count it as the index does, but
    // the repair sets its index number to the deleted mark.
    const std::size_t both = std::min(base.index_records(), base.header_records());
    for (std::size_t position = 0; position < both; ++position) {
        // Read where they lie: both records are there for every position here.
        const auto* index = reinterpret_cast<const MsgIdxRecord*>(base.index_file.record(position, MSGIDX_RECORD_SIZE));
        const auto* header = reinterpret_cast<const MsgHdrRecord*>(base.header_file.record(position, MSGHDR_RECORD_SIZE));
        if (index->live() && header->deleted() && header->msg_number == index->msg_number)
            notes.push_back(at(position) + "index number " + to_string(index->msg_number) +
                            " is live under a header marked deleted (veldorin-repair sets it to -1, and the counters "
                            "count it no more)");
    }
    std::vector<std::string> queues = check_queues(base);
    notes.insert(notes.end(), queues.begin(), queues.end());
    return notes;
}

std::vector<std::string> check_queues(const BaseImage& base)
{
    std::vector<std::string> notes;
    const std::size_t headers = base.header_records();
    for (std::size_t q = 0; q < base.queues.size(); ++q) {
        const QueueFile& queue = base.queues[q];
        if (!queue.present)
            continue;
        const std::string name = EXPORT_QUEUE_NAMES[q];
        if (!queue.error.empty()) {
            notes.push_back(name + " cannot be read: " + queue.error);
            continue;
        }
        const QueueEntries entries = queue_entries(queue);
        // Started afresh for each queue, so a position listed in both queues is not a repeat.
        std::map<std::uint16_t, std::size_t> seen;
        std::vector<std::uint16_t> repeated;
        for (std::size_t e = 0; e < entries.positions.size(); ++e) {
            const std::uint16_t position = entries.positions[e];
            const std::string entry = name + " entry " + to_string(e) + " lists position " + to_string(position);
            // The old count is 1 only at the second sighting, so a position listed three times
            // enters `repeated` once. Counting comes before the range test, so positions beyond
            // the headers can be reported as repeated too.
            if (seen[position]++ == 1)
                repeated.push_back(position);
            // Skipping here is also what makes the header lookup below sure to return a record.
            if (position >= headers) {
                notes.push_back(entry + ", beyond the " + to_string(headers) + " headers of MSGHDR.BBS");
                continue;
            }
            const auto* header = reinterpret_cast<const MsgHdrRecord*>(base.header_file.record(position, MSGHDR_RECORD_SIZE));
            if ((header->msg_attr & EXPORT_QUEUE_BITS[q]) == 0)
                notes.push_back(entry + ", whose header lacks the bit " + hex_bit(EXPORT_QUEUE_BITS[q]) +
                                (q == 0 ? " of unsent netmail" : " of unsent echomail"));
        }
        // Runs after all entries are counted, so the text gives the final number of times.
        for (std::uint16_t position : repeated)
            notes.push_back(name + " lists position " + to_string(position) + " " + to_string(seen[position]) +
                            " times");
        if (entries.trailing)
            notes.push_back(name + " ends in a part entry of 1 byte");
    }
    return notes;
}

QueueEntries queue_entries(const QueueFile& queue)
{
    // Asking for record 0 of size 1 gives the start of the bytes, or nullptr for an empty queue,
    // which is then parsed as an empty string.
    const unsigned char* bytes = queue.file.record(0, 1);
    return QueueEntries::parse(bytes == nullptr ? std::string()
                                                : std::string(reinterpret_cast<const char*>(bytes), queue.file.size()));
}

bool headers_cut_short(const BaseImage& base) noexcept
{
    return base.header_records() < base.index_records();
}

std::string check_summary(std::size_t problems)
{
    if (problems == 0)
        return "summary: no problems, base consistent";
    return "summary: " + to_string(problems) + (problems == 1 ? " problem" : " problems") +
           ", base inconsistent";
}

}  // namespace veldorin
