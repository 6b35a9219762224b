// Counter arithmetic of MSGINFO.BBS, the live index records counted, and
// headers made sound for their readers.
#include "records/base_records.h"

#include <cstring>

namespace veldorin {

void MsgInfoRecord::count_message(int board, int delta)
{
    active_total = static_cast<std::int16_t>(active_total + delta);
    if (board_in_range(board))
        set_active_on(board, static_cast<std::int16_t>(active_on(board) + delta));
}

void MsgInfoRecord::set_active(const LiveCount& live)
{
    active_total = static_cast<std::int16_t>(live.total);
    for (int board = 1; board <= BOARD_COUNT; ++board)
        set_active_on(board, static_cast<std::int16_t>(live.on(board)));
}

void LiveCount::count(const MsgIdxRecord& record, std::size_t position) noexcept
{
    if (!record.live())
        return;
    ++total;
    if (board_in_range(record.board))
        ++on_board[static_cast<std::size_t>(record.board - 1)];
    const std::int16_t number = record.msg_number;
    if (number > highest) {
        highest = number;
        highest_at = position;
    }
    if (lowest == 0 || number < lowest) {
        lowest = number;
        lowest_at = position;
    }
}

LiveCount count_live(const unsigned char* bytes, std::size_t records) noexcept
{
    LiveCount live;
    for (std::size_t position = 0; position < records; ++position) {
        MsgIdxRecord record;
        std::memcpy(bytes_of(record), bytes + position * MSGIDX_RECORD_SIZE, MSGIDX_RECORD_SIZE);
        live.count(record, position);
    }
    return live;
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
