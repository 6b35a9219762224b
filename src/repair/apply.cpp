// Making a repair plan on disk: the one place where veldorin-repair writes.
#include "repair/apply.h"

#include <cerrno>
#include <memory>

#include "platform/dos_names.h"

namespace veldorin::repair {

namespace {

ApplyResult failed(IoResult io, BaseFile which, const char* step)
{
    return ApplyResult{io, BASE_FILE_NAMES[which], step};
}

}  // namespace

ApplyResult apply_repair(FileSystem& files, const std::string& directory, const RepairPlan& plan)
{
    bool edited[BASE_FILE_COUNT] = {};
    for (const RepairChange& change : plan.changes)
        for (const FileEdit& edit : change.edits)
            edited[edit.file] = true;

    DosNames names(files);
    std::unique_ptr<File> open_files[BASE_FILE_COUNT];
    for (int which = 0; which < BASE_FILE_COUNT; ++which) {
        if (!edited[which])
            continue;
        auto base_file = static_cast<BaseFile>(which);
        std::string found = names.find_entry(directory, BASE_FILE_NAMES[which]);
        if (found.empty())
            return failed(IoResult::failure(ENOENT), base_file, "open");
        IoResult opened = files.open(join_path(directory, found), OpenMode::update, open_files[which]);
        if (!opened.ok())
            return failed(opened, base_file, "open");
    }

    for (const RepairChange& change : plan.changes) {
        for (const FileEdit& edit : change.edits) {
            File& file = *open_files[edit.file];
            if (edit.kind == FileEdit::Kind::write) {
                IoResult wrote = file.write_at(edit.offset, edit.bytes.data(), edit.bytes.size());
                if (!wrote.ok())
                    return failed(wrote, edit.file, "write");
            } else {
                IoResult cut = file.truncate(edit.offset);
                if (!cut.ok())
                    return failed(cut, edit.file, "cut");
            }
        }
    }

    for (int which = 0; which < BASE_FILE_COUNT; ++which) {
        if (!open_files[which])
            continue;
        auto base_file = static_cast<BaseFile>(which);
        IoResult synced = open_files[which]->sync();
        if (!synced.ok())
            return failed(synced, base_file, "sync");
        IoResult closed = open_files[which]->close();
        if (!closed.ok())
            return failed(closed, base_file, "close");
    }
    return ApplyResult{};
}

}  // namespace veldorin::repair
