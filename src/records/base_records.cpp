// Counter arithmetic of MSGINFO.BBS, and headers made sound for their readers.
#include "records/base_records.h"

namespace veldorin {

void MsgInfoRecord::count_message(int board, int delta)
{
    active_total = static_cast<std::int16_t>(active_total + delta);
    if (board >= 1 && board <= BOARD_COUNT)
        set_active_on(board, static_cast<std::int16_t>(active_on(board) + delta));
}

void MsgHdrRecord::make_lengths_sound()
{
    post_time.make_length_sound();
    post_date.make_length_sound();
    to_name.make_length_sound();
    from_name.make_length_sound();
    subject.make_length_sound();
}

}  // namespace veldorin
