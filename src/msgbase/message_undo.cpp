// What the message in hand changed of the images, and putting it back.
#include "msgbase/message_base.h"

namespace veldorin {

void MessageBase::begin_message()
{
    undo_.active = true;
    undo_.info_before = info_image_;
    undo_.index_count_before = index_count_;
    undo_.slot_before.reset();
}

void MessageBase::undo_message(const SavepointRollback& files) noexcept
{
    // What the savepoint wrote back is no longer what the records held; a
    // file cut back has no known end until it is asked again.
    for (const RestoredRange& range : files.restored) {
        if (range.file >= BASE_FILE_COUNT)
            continue;
        const auto which = static_cast<BaseFile>(range.file);
        if (which == MSGHDR)
            headers_.forget(range.offset, range.count);
        if (which == MSGTOIDX)
            addressees_.forget(range.offset, range.count);
        if (range.count == 0)
            known_end_[which] = -1;
    }
    if (!undo_.active)
        return;
    undo_.active = false;
    info_image_ = undo_.info_before;
    for (int i = undo_.index_count_before; i < index_count_; ++i)
        index_image_[static_cast<std::size_t>(i)] = MsgIdxRecord{};
    index_count_ = undo_.index_count_before;
    if (undo_.slot_before) {
        auto& [slot, old] = *undo_.slot_before;
        index_image_[slot] = old;
    }
}

}  // namespace veldorin
