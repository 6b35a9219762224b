// The undo record of the message in hand.
#include <algorithm>

#include "msgbase/message_base.h"

namespace veldorin {

void MessageBase::begin_message()
{
    undo.active = true;
    undo.info_before = info_image;
    undo.index_count_before = index_count;
    undo.slot_before.reset();
    undo.size_before.fill(-1);
    undo.rewrites.clear();
    undo.ascii_path.clear();
    undo.ascii_size_before = -1;
}

void MessageBase::note_append(BaseFile file, std::int64_t size_before)
{
    if (undo.active && undo.size_before[file] < 0)
        undo.size_before[file] = size_before;
}

void MessageBase::note_rewrite(BaseFile file, std::uint64_t offset, const unsigned char* old_bytes,
                               std::size_t count)
{
    if (undo.active)
        undo.rewrites.push_back({file, offset, std::vector<unsigned char>(old_bytes, old_bytes + count)});
}

void MessageBase::note_slot(std::size_t slot)
{
    if (undo.active && !undo.slot_before)
        undo.slot_before.emplace(slot, index_image[slot]);
}

void MessageBase::note_ascii_append(const std::string& path, std::int64_t size_before)
{
    if (std::find(appended_files.begin(), appended_files.end(), path) == appended_files.end())
        appended_files.push_back(path);
    if (undo.active) {
        undo.ascii_path = path;
        undo.ascii_size_before = size_before;
    }
}

void MessageBase::end_message()
{
    undo.active = false;
}

StepFailures MessageBase::undo_message()
{
    StepFailures failures;
    if (!undo.active)
        return failures;
    undo.active = false;

    // In-place rewrites first, the newest undone first, then the appends cut
    // back. A file that is closed already cannot have been changed by the
    // message in hand after it was closed, so there is nothing to put back.
    for (auto it = undo.rewrites.rbegin(); it != undo.rewrites.rend(); ++it) {
        if (!is_open(it->file))
            continue;
        bool changed = false;
        IoResult restored =
            restore_bytes(file(it->file), it->offset, it->old_bytes.data(), it->old_bytes.size(), changed);
        written[it->file] = written[it->file] || changed;
        if (!restored.ok())
            failures.push_back(step_failure(*this, it->file, restored));
    }
    for (int f = 0; f < BASE_FILE_COUNT; ++f) {
        auto which = static_cast<BaseFile>(f);
        if (undo.size_before[f] < 0 || !is_open(which))
            continue;
        IoResult cut = file(which).truncate(static_cast<std::uint64_t>(undo.size_before[f]));
        written[f] = true;
        if (!cut.ok())
            failures.push_back(step_failure(*this, which, cut));
        // What the file holds there is no longer what was kept of it.
        known_end[f] = -1;
    }
    if (undo.ascii_size_before >= 0) {
        std::unique_ptr<File> ascii;
        IoResult opened = file_system.open(undo.ascii_path, OpenMode::write, ascii);
        IoResult cut = opened.ok() ? ascii->truncate(static_cast<std::uint64_t>(undo.ascii_size_before)) : opened;
        if (!cut.ok())
            failures.push_back(undo.ascii_path + ": " + cut.reason());
        else if (IoResult closed = ascii->close(); !closed.ok())
            failures.push_back(undo.ascii_path + ": " + closed.reason());
    }

    info_image = undo.info_before;
    for (int i = undo.index_count_before; i < index_count; ++i)
        index_image[static_cast<std::size_t>(i)] = MsgIdxRecord{};
    index_count = undo.index_count_before;
    if (undo.slot_before) {
        auto& [slot, old] = *undo.slot_before;
        index_image[slot] = old;
    }
    return failures;
}

}  // namespace veldorin
