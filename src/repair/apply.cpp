// Making a repair plan on disk.
#include "repair/apply.h"

namespace veldorin::repair {

namespace {

FileRole role_of(int which)
{
    if (which >= QUEUE_FILE)
        return which == QUEUE_FILE ? FileRole::netmail_queue : FileRole::echomail_queue;
    return static_cast<FileRole>(which);
}

}  // namespace

std::optional<ChangeFailure> apply_repair(FileSystem& files, const std::string& directory,
                                                   const RepairPlan& plan, const BaseImage& before,
                                                   const StopRequest* stop)
{
    // Only the files the plan edits take part, in their fixed order.
    int slot_of[EDITABLE_FILE_COUNT];
    std::vector<ToolFile> edited;
    for (int which = 0; which < EDITABLE_FILE_COUNT; ++which) {
        slot_of[which] = -1;
        for (const RepairChange& change : plan.changes)
            for (const FileEdit& edit : change.edits)
                if (edit.file == which && slot_of[which] < 0) {
                    slot_of[which] = static_cast<int>(edited.size());
                    edited.push_back({edited_file_name(which), role_of(which), &edited_file(before, which)});
                }
    }
    return change_base(files, directory, edited, [&](const std::vector<FileId>& ids) {
        ChangeSet changes;
        for (const RepairChange& change : plan.changes)
            for (const FileEdit& edit : change.edits) {
                const FileId file = ids[static_cast<std::size_t>(slot_of[edit.file])];
                changes.push_back(edit.kind == FileEdit::Kind::write
                                      ? Change::write_at(file, edit.offset, edit.bytes)
                                      : Change::cut_to(file, edit.offset));
            }
        return changes;
    }, stop);
}

}  // namespace veldorin::repair
