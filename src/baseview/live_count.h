// The live messages of the index counted as MSGINFO.BBS counts them: the
// check compares its counters with this count, and the repair sets them to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "baseview/base_image.h"
#include "records/base_records.h"

namespace veldorin::baseview {

struct LiveCount {
    long total = 0;
    // Per board 1 to 200 (index 0 unused); a live record on a board outside
    // them counts in the total only, as it has no counter of its own.
    std::array<long, BOARD_COUNT + 1> on_board{};
    // The highest and lowest live numbers and the first positions that carry
    // them; 0 and 0 when nothing is live.
    std::int16_t highest = 0, lowest = 0;
    std::size_t highest_at = 0, lowest_at = 0;

    long on(int board) const noexcept { return on_board[static_cast<std::size_t>(board)]; }
};

// Counts the live index records (number 1 or more) of every whole record of
// MSGIDX.BBS, whatever the other files hold.
LiveCount count_live(const BaseImage& base) noexcept;

}  // namespace veldorin::baseview
