// The undo journal of the message in hand.
#include "msgbase/message_base.h"

namespace veldorin {

// Keeps what is needed to put the base back as it was before one message. begin_message() copies
// the counters and index count and clears the old notes, the note functions then collect old sizes
// and old bytes, and the message finishes with either end_message() or undo_message(). Notes are
// ignored while no message is active. The undo repairs the files first and the images in memory
// afterwards.
void MessageBase::begin_message()
{
    journal.active = true;
    journal.info_before = info_image;
    journal.index_count_before = index_count;
    journal.slot_before.reset();
    journal.size_before.fill(-1);
    journal.rewrites.clear();
    journal.ascii_path.clear();
    journal.ascii_size_before = -1;
}

// Only the first size noted for a file counts. If a message appends at 5000 and again at 5100,
// 5000 stays, and the undo cuts off both appends.
void MessageBase::note_append(BaseFile file, std::int64_t size_before)
{
    if (journal.active && journal.size_before[file] < 0)
        journal.size_before[file] = size_before;
}

void MessageBase::note_rewrite(BaseFile file, std::uint64_t offset, const unsigned char* old_bytes,
                               std::size_t count)
{
    // The old bytes are copied, so the caller may reuse its buffer at once.
    if (journal.active)
        journal.rewrites.push_back({file, offset, std::vector<unsigned char>(old_bytes, old_bytes + count)});
}

// Must be called before the slot is changed, because the old record is taken from the image
// itself. One slot is held for each message, and later calls leave it alone.
void MessageBase::note_slot(std::size_t slot)
{
    if (!journal.active || journal.slot_before)
        return;
    std::array<unsigned char, MSGIDX_RECORD_SIZE> old{};
    for (std::size_t k = 0; k < MSGIDX_RECORD_SIZE; ++k)
        old[k] = index_image.bytes[slot * MSGIDX_RECORD_SIZE + k];
    journal.slot_before.emplace(slot, old);
}

void MessageBase::note_ascii_append(const std::string& path, std::int64_t size_before)
{
    if (journal.active) {
        journal.ascii_path = path;
        journal.ascii_size_before = size_before;
    }
}

// The notes stay in place until the next begin_message() clears them, but undo_message() no longer
// acts on them.
void MessageBase::end_message()
{
    journal.active = false;
}

void MessageBase::undo_message()
{
    if (!journal.active)
        return;
    // Cleared before the work starts, so a second call returns at the check above.
    journal.active = false;

    // In-place rewrites first, newest last undone first, then the appends.
    for (auto it = journal.rewrites.rbegin(); it != journal.rewrites.rend(); ++it) {
        DataFile& file = files[it->file];
        if (file.is_open())
            file.write_at(it->offset, it->old_bytes.data(), it->old_bytes.size());
    }
    // Zero is a real size and empties the file again; only -1 means that nothing was appended.
    for (int f = 0; f < BASE_FILE_COUNT; ++f)
        if (journal.size_before[f] >= 0 && files[f].is_open())
            files[f].truncate(static_cast<std::uint64_t>(journal.size_before[f]));
    if (journal.ascii_size_before >= 0) {
        DataFile ascii;
        if (ascii.open_write(journal.ascii_path))
            ascii.truncate(static_cast<std::uint64_t>(journal.ascii_size_before));
    }

    info_image = journal.info_before;
    // Runs while index_count still holds the raised value, which bounds the loop. With 120 records
    // before and 121 now, slot 120 is cleared.
    for (int i = journal.index_count_before; i < index_count; ++i) {
        index_image.set_msg_number(static_cast<std::size_t>(i), 0);
        index_image.set_board(static_cast<std::size_t>(i), 0);
    }
    index_count = journal.index_count_before;
    if (journal.slot_before) {
        auto& [slot, old] = *journal.slot_before;
        for (std::size_t k = 0; k < MSGIDX_RECORD_SIZE; ++k)
            index_image.bytes[slot * MSGIDX_RECORD_SIZE + k] = old[k];
    }
}

}  // namespace veldorin
