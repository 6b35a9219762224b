// --check: the consistency rules of the message base, one text per problem found.
#include "baseview/check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "baseview/live_count.h"
#include "baseview/message_view.h"

namespace veldorin::baseview {

namespace {

using std::to_string;

std::string at(std::size_t position)
{
    return "position " + to_string(position) + ": ";
}

void check_file_sizes(const BaseImage& base, std::vector<std::string>& problems)
{
    std::size_t index = base.index_records();
    if (base.header_records() != index)
        problems.push_back("MSGHDR.BBS holds " + to_string(base.header_records()) +
                           " records, MSGIDX.BBS " + to_string(index));
    if (base.to_index_records() != index)
        problems.push_back("MSGTOIDX.BBS holds " + to_string(base.to_index_records()) +
                           " records, MSGIDX.BBS " + to_string(index));
    const std::pair<const BoardFile*, std::size_t> parallel[] = {
        {&base.index_file, MSGIDX_RECORD_SIZE},
        {&base.header_file, MSGHDR_RECORD_SIZE},
        {&base.to_index_file, MSGTOIDX_RECORD_SIZE}};
    for (const auto& [file, size] : parallel)
        if (std::size_t rest = file->trailing_bytes(size))
            problems.push_back(file->dos_name() + " ends in a part record of " + to_string(rest) +
                               (rest == 1 ? " byte" : " bytes"));
    if (base.text_file.trailing_bytes(MSGTXT_BLOCK_SIZE) != 0)
        problems.push_back("MSGTXT.BBS holds " + to_string(base.text_file.size()) +
                           " bytes, not a whole number of 256-byte blocks");
}

// The live numbers of the index: each must stand at one position only, and on
// each board each must be greater than the live number before it there.
class NumberOrder {
public:
    void visit(const MessageView& view, std::vector<std::string>& problems)
    {
        if (!view.live())
            return;
        std::int16_t number = view.index->number;
        positions_of_[number].push_back(view.position);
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
    void report_repeats(std::vector<std::string>& problems) const
    {
        std::vector<std::pair<std::size_t, std::int16_t>> repeated;
        for (const auto& [number, positions] : positions_of_)
            if (positions.size() > 1)
                repeated.emplace_back(positions.front(), number);
        std::sort(repeated.begin(), repeated.end());
        for (const auto& [first, number] : repeated) {
            std::string line = "number " + to_string(number) + " is live at positions ";
            const std::vector<std::size_t>& positions = positions_of_.at(number);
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
    std::map<std::int16_t, std::vector<std::size_t>> positions_of_;
};

void check_position(const BaseImage& base, const MessageView& view, std::vector<std::string>& problems)
{
    if (view.live() && view.header) {
        const MsgHdrRecord& h = *view.header;
        if (h.msg_number != view.index->number)
            problems.push_back(at(view.position) + "header number " + to_string(h.msg_number) +
                               ", index number " + to_string(view.index->number));
        if (h.board != view.index->board)
            problems.push_back(at(view.position) + "header board " + to_string(h.board) +
                               ", index board " + to_string(view.index->board));
    }
    if (view.live() && !board_in_range(view.index->board))
        problems.push_back(at(view.position) + "live index record on board " +
                           to_string(view.index->board) + ", which has no counter in MSGINFO.BBS");
    // Readers that take the number as unsigned see these as live messages.
    if (view.index && view.index->number < -1)
        problems.push_back(at(view.position) + "index number " + to_string(view.index->number) +
                           " is below -1");
    if (view.header && !text_within(base, *view.header))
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
    const LiveCount live = count_live(base);
    if (base.info.active_total.value() != live.total)
        problems.push_back("MSGINFO.BBS active_total is " + to_string(base.info.active_total.value()) +
                           ", live index records " + to_string(live.total));
    for (int board = 1; board <= BOARD_COUNT; ++board)
        if (base.info.active_on(board) != live.on(board))
            problems.push_back("MSGINFO.BBS board_active of board " + to_string(board) + " is " +
                               to_string(base.info.active_on(board)) + ", live index records " +
                               to_string(live.on(board)));
    if (live.highest > 0 && base.info.high_msg.value() < live.highest)
        problems.push_back("MSGINFO.BBS high_msg is " + to_string(base.info.high_msg.value()) +
                           ", below live number " + to_string(live.highest) + " at position " +
                           to_string(live.highest_at));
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
    numbers.report_repeats(problems);
    check_counters(base, problems);
    return problems;
}

std::string check_summary(std::size_t problems)
{
    if (problems == 0)
        return "summary: no problems, base consistent";
    return "summary: " + to_string(problems) + (problems == 1 ? " problem" : " problems") +
           ", base inconsistent";
}

}  // namespace veldorin::baseview
