// The undo record of the message in hand.
#include "journal/journal.h"
#include "msgbase/message_base.h"

namespace veldorin {

void MessageBase::begin_message()
{
    undo_.active = true;
    undo_.info_before = info_image_;
    undo_.index_count_before = index_count_;
    undo_.slot_before.reset();
    undo_.size_before.fill(-1);
    undo_.rewrites.clear();
}

void MessageBase::note_append(BaseFile which, std::int64_t size_before)
{
    if (undo_.active && undo_.size_before[which] < 0)
        undo_.size_before[which] = size_before;
}

void MessageBase::note_rewrite(BaseFile which, std::uint64_t offset, const unsigned char* old_bytes,
                               std::size_t count)
{
    if (undo_.active)
        undo_.rewrites.push_back({which, offset, std::vector<unsigned char>(old_bytes, old_bytes + count)});
}

StepFailures MessageBase::undo_message() noexcept
{
    StepFailures failures;
    if (!undo_.active)
        return failures;
    undo_.active = false;

    // In-place rewrites first, the newest undone first, then the appends cut
    // back. A file that is closed already cannot have been changed by the
    // message in hand after it was closed, so there is nothing to put back.
    for (auto it = undo_.rewrites.rbegin(); it != undo_.rewrites.rend(); ++it) {
        if (!is_open(it->file))
            continue;
        bool changed = false;
        IoResult restored =
            restore_bytes(file(it->file), it->offset, it->old_bytes.data(), it->old_bytes.size(), changed);
        written_[it->file] = written_[it->file] || changed;
        if (changed)
            (it->file == MSGHDR ? headers_ : addressees_).forget(it->offset, it->old_bytes.size());
        if (!restored.ok())
            failures.push_back(step_failure(it->file, restored));
    }
    for (int f = 0; f < BASE_FILE_COUNT; ++f) {
        auto which = static_cast<BaseFile>(f);
        if (undo_.size_before[f] < 0 || !is_open(which))
            continue;
        IoResult cut = file(which).truncate(static_cast<std::uint64_t>(undo_.size_before[f]));
        written_[f] = true;
        if (!cut.ok())
            failures.push_back(step_failure(which, cut));
        // What the file holds there is no longer what was kept of it.
        known_end_[f] = -1;
    }

    info_image_ = undo_.info_before;
    for (int i = undo_.index_count_before; i < index_count_; ++i)
        index_image_[static_cast<std::size_t>(i)] = MsgIdxRecord{};
    index_count_ = undo_.index_count_before;
    if (undo_.slot_before) {
        auto& [slot, old] = *undo_.slot_before;
        index_image_[slot] = old;
    }
    return failures;
}

}  // namespace veldorin
