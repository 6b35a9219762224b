// Counter arithmetic of MSGINFO.BBS.
#include "records/base_records.h"

namespace veldorin {

void MsgInfoRecord::count_message(int board, int delta)
{
    active_total = static_cast<std::int16_t>(active_total + delta);
    if (board >= 1 && board <= BOARD_COUNT)
        set_active_on(board, static_cast<std::int16_t>(active_on(board) + delta));
}

}  // namespace veldorin
