// Making a repair plan on disk: the one place where veldorin-repair writes.
#include "repair/apply.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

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

// The edits in plan order, with each run of cuts of one file that follow one
// another (a tail cut off record by record, from the end) made as the one
// cut to the smallest size, which leaves the file as the run of them does.
std::vector<const FileEdit*> edits_to_make(const RepairPlan& plan)
{
    std::vector<const FileEdit*> edits;
    for (const RepairChange& change : plan.changes)
        for (const FileEdit& edit : change.edits) {
            const FileEdit* last = edits.empty() ? nullptr : edits.back();
            if (last != nullptr && edit.kind == FileEdit::Kind::cut && last->kind == FileEdit::Kind::cut &&
                last->file == edit.file && edit.offset <= last->offset) {
                edits.back() = &edit;
                continue;
            }
            edits.push_back(&edit);
        }
    return edits;
}

// The old bytes of every range that the edits write or cut away, as far as
// the file reached before the repair, each byte once: overlapping and
// adjacent ranges are joined, so that the journal grows with the bytes the
// repair touches, not with the number of its edits.
void keep_before(Journal& journal, const std::uint32_t (&journal_id)[EDITABLE_FILE_COUNT],
                 const std::vector<const FileEdit*>& edits, const baseview::BaseImage& before)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges[EDITABLE_FILE_COUNT];
    for (const FileEdit* edit : edits) {
        const std::uint64_t size = edited_file(before, edit->file).size();
        const std::uint64_t end = edit->kind == FileEdit::Kind::write
                                      ? std::min<std::uint64_t>(edit->offset + edit->bytes.size(), size)
                                      : size;
        if (edit->offset < end)
            ranges[edit->file].emplace_back(edit->offset, end);
    }
    for (int which = 0; which < EDITABLE_FILE_COUNT; ++which) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>>& kept = ranges[which];
        std::sort(kept.begin(), kept.end());
        const unsigned char* bytes = edited_file(before, which).record(0, 1);
        for (std::size_t r = 0; r < kept.size();) {
            std::uint64_t from = kept[r].first, to = kept[r].second;
            for (++r; r < kept.size() && kept[r].first <= to; ++r)
                to = std::max(to, kept[r].second);
            journal.keep_old_bytes(journal_id[which], from, bytes + from, static_cast<std::size_t>(to - from));
        }
    }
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
    const std::vector<const FileEdit*> edits = edits_to_make(plan);
    keep_before(journal, journal_id, edits, before);
    IoResult journaled = journal.begin();
    if (!journaled.ok())
        return ApplyResult{journaled, JOURNAL_FILE_NAME, "journal", !journal.removal_failed()};

    auto undo = [&](ApplyResult result) {
        result.rolled_back = journal.roll_back_and_end();
        return result;
    };
    for (const FileEdit* edit : edits) {
        File& file = *open_files[edit->file];
        if (edit->kind == FileEdit::Kind::write) {
            IoResult wrote = file.write_at(edit->offset, edit->bytes.data(), edit->bytes.size());
            if (!wrote.ok())
                return undo(failed(wrote, edit->file, "write"));
        } else {
            IoResult cut = file.truncate(edit->offset);
            if (!cut.ok())
                return undo(failed(cut, edit->file, "cut"));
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
