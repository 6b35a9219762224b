// Numbers and counters of the messages the engine writes.
#include "forward/engine.h"
#include "platform/dos_names.h"
#include "platform/failure.h"

namespace veldorin {

std::int16_t take_message_number(MessageBase& base, int board)
{
    // A number past 32767 would wrap to a negative one, which marks a dead
    // index record: the message would be lost, so the run ends instead.
    std::int16_t high = base.info_image.high_msg;
    if (base.index_count >= static_cast<int>(MAX_INDEX_RECORDS) || high < 0 || high == INT16_MAX)
        fail(LEVEL_DATA_FILE,
             "An early program termination happened because of QUICKBBS-message-base getting too big!",
             base.index_count >= static_cast<int>(MAX_INDEX_RECORDS)
                 ? about_file(base.paths[MSGIDX], "holds 10000 index records, and no message can be added")
                 : about_file(base.paths[MSGINFO], "high_msg is " + std::to_string(high) +
                                                       ", and no message number is left"));
    auto number = static_cast<std::int16_t>(high + 1);
    base.info_image.high_msg = number;
    base.info_image.count_message(board, +1);
    return number;
}

}  // namespace veldorin
