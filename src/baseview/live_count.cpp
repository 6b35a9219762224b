// The live messages of the index counted.
#include "baseview/live_count.h"

#include "baseview/message_view.h"

namespace veldorin::baseview {

// Makes one pass over the index, keeping totals and extremes together; board counts are guarded by
// a range test because on_board ends at BOARD_COUNT.
LiveCount count_live(const BaseImage& base) noexcept
{
    LiveCount count;
    for (std::size_t position = 0; position < base.index_records(); ++position) {
        MessageView view = view_at(base, position);
        if (!view.live())
            continue;
        ++count.total;
        if (board_in_range(view.index->board))
            ++count.on_board[view.index->board];
        std::int16_t number = view.index->number;
        if (number > count.highest) {
            count.highest = number;
            count.highest_at = position;
        }
        // Zero marks "none yet", as live numbers start at 1. Strict comparisons keep the first
        // position of a repeated number.
        if (count.lowest == 0 || number < count.lowest) {
            count.lowest = number;
            count.lowest_at = position;
        }
    }
    return count;
}

}  // namespace veldorin::baseview
