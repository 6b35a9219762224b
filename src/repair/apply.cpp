// Making a repair plan on disk: the one place where veldorin-repair writes.
#include "repair/apply.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "journal/journal.h"
#include "platform/dos_names.h"

namespace veldorin::repair {

namespace {

ApplyResult failed(IoResult io, int which, const char* step)
{
    return ApplyResult{io, edited_file_name(which), step, true};
}

FileRole role_of(int which)
{
    if (which >= QUEUE_FILE)
        return which == QUEUE_FILE ? FileRole::netmail_queue : FileRole::echomail_queue;
    return static_cast<FileRole>(which);
}

// The bytes of [offset, offset + count) that the file held before the
// repair, as far as it reached.
void keep_before(Journal& journal, std::uint32_t id, const baseview::BoardFile& file, std::uint64_t offset,
                 std::uint64_t count)
{
    if (offset >= file.size())
        return;
    std::uint64_t end = std::min<std::uint64_t>(offset + count, file.size());
    const unsigned char* bytes = file.record(0, 1);
    journal.keep_old_bytes(id, offset, bytes + offset, static_cast<std::size_t>(end - offset));
}

}  // namespace

ApplyResult apply_repair(FileSystem& files, const std::string& directory, const RepairPlan& plan,
                         const baseview::BaseImage& before)
{
    bool edited[EDITABLE_FILE_COUNT] = {};
    for (const RepairChange& change : plan.changes)
        for (const FileEdit& edit : change.edits)
            edited[edit.file] = true;

    DosNames names(files);
    std::unique_ptr<File> open_files[EDITABLE_FILE_COUNT];
    std::uint32_t journal_id[EDITABLE_FILE_COUNT] = {};
    Journal journal(files, directory);
    std::uint32_t journaled_files = 0;
    for (int which = 0; which < EDITABLE_FILE_COUNT; ++which) {
        if (!edited[which])
            continue;
        std::string found = names.find_entry(directory, edited_file_name(which));
        if (found.empty())
            return failed(IoResult::failure(ENOENT), which, "open");
        // A queue is opened as the file it is, as it was read.
        const OpenMode mode = which >= QUEUE_FILE ? OpenMode::update_unfollowed : OpenMode::update;
        IoResult opened = files.open(join_path(directory, found), mode, open_files[which]);
        if (!opened.ok())
            return failed(opened, which, "open");
        IoResult added = journal.add_file(found, role_of(which), *open_files[which]);
        if (!added.ok())
            return failed(added, which, "journal");
        journal_id[which] = journaled_files++;
    }
    for (const RepairChange& change : plan.changes)
        for (const FileEdit& edit : change.edits) {
            const baseview::BoardFile& file = edited_file(before, edit.file);
            if (edit.kind == FileEdit::Kind::write)
                keep_before(journal, journal_id[edit.file], file, edit.offset, edit.bytes.size());
            else
                keep_before(journal, journal_id[edit.file], file, edit.offset, file.size());
        }
    IoResult journaled = journal.begin();
    if (!journaled.ok())
        return ApplyResult{journaled, JOURNAL_FILE_NAME, "journal", !journal.removal_failed()};

    auto undo = [&](ApplyResult result) {
        StepFailures rollback = journal.roll_back();
        result.rolled_back = rollback.empty() && journal.finish().ok();
        if (!result.rolled_back)
            journal.abandon();
        return result;
    };
    for (const RepairChange& change : plan.changes) {
        for (const FileEdit& edit : change.edits) {
            File& file = *open_files[edit.file];
            if (edit.kind == FileEdit::Kind::write) {
                IoResult wrote = file.write_at(edit.offset, edit.bytes.data(), edit.bytes.size());
                if (!wrote.ok())
                    return undo(failed(wrote, edit.file, "write"));
            } else {
                IoResult cut = file.truncate(edit.offset);
                if (!cut.ok())
                    return undo(failed(cut, edit.file, "cut"));
            }
        }
    }

    for (int which = 0; which < EDITABLE_FILE_COUNT; ++which) {
        if (!open_files[which])
            continue;
        IoResult synced = open_files[which]->sync();
        if (!synced.ok())
            return undo(failed(synced, which, "sync"));
        IoResult closed = open_files[which]->close();
        if (!closed.ok())
            return undo(failed(closed, which, "close"));
    }
    IoResult committed = journal.finish();
    if (!committed.ok())
        return undo(ApplyResult{committed, JOURNAL_FILE_NAME, "remove", true});
    return ApplyResult{};
}

}  // namespace veldorin::repair
