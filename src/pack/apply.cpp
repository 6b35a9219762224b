// Making a pack plan on disk.
#include "pack/apply.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "journal/journal.h"
#include "platform/dos_names.h"

namespace veldorin::pack {

namespace {

ApplyResult failed(IoResult io, int which, const char* step)
{
    return ApplyResult{io, packed_file_name(which), step, "", true};
}

// Writes the new content of `file` from its first change on, gathered into
// runs of at most the buffer's size.
IoResult write_new_content(File& out, const NewFile& file, std::vector<unsigned char>& buffer)
{
    std::uint64_t at = 0;           // offset of the current piece in the new content
    std::uint64_t pending_at = 0;   // where the buffered bytes go
    std::size_t pending = 0;
    auto flush = [&]() {
        IoResult written = pending == 0 ? IoResult::done() : out.write_at(pending_at, buffer.data(), pending);
        pending_at += pending;
        pending = 0;
        return written;
    };
    pending_at = file.first_change;
    for (const Piece& piece : file.pieces) {
        const std::uint64_t end = at + piece.count;
        std::uint64_t from = std::max(at, file.first_change);
        while (from < end) {
            const std::size_t room = buffer.size() - pending;
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(room, end - from));
            std::copy(piece.bytes + (from - at), piece.bytes + (from - at) + count, buffer.begin() + static_cast<long>(pending));
            pending += count;
            from += count;
            if (pending == buffer.size()) {
                IoResult written = flush();
                if (!written.ok())
                    return written;
            }
        }
        at = end;
    }
    return flush();
}

}  // namespace

ApplyResult apply_pack(FileSystem& files, const std::string& directory, const PackPlan& plan)
{
    DosNames names(files);
    std::unique_ptr<File> open_files[PACKED_FILE_COUNT];
    std::uint32_t journal_id[PACKED_FILE_COUNT] = {};
    Journal journal(files, directory);
    for (int which = 0; which < PACKED_FILE_COUNT; ++which) {
        const NewFile& file = plan.files[static_cast<std::size_t>(which)];
        if (!file.changed())
            continue;
        const std::string found = names.find_entry(directory, packed_file_name(which));
        if (found.empty())
            return failed(IoResult::failure(ENOENT), which, "open");
        // The base files are taken through a link in their place, as the
        // forwarder and the repair take them (a sysop may keep them on
        // another disk); the journal records, and a rollback checks, the
        // file the link leads to. The files beside them are taken only as
        // the files they are.
        const OpenMode mode =
            follows_links(packed_file_role(which)) ? OpenMode::update : OpenMode::update_unfollowed;
        IoResult opened = files.open(join_path(directory, found), mode, open_files[which]);
        if (!opened.ok())
            return failed(opened, which, "open");
        journal_id[which] = journal.file_count();
        IoResult added = journal.add_file(found, packed_file_role(which), *open_files[which]);
        if (!added.ok())
            return failed(added, which, "journal");
        // The lock keeps every program that shares the base out; one that
        // ignores it must not have its work overwritten unseen.
        if (added.value() != file.before->size()) {
            ApplyResult changed = failed(IoResult::failure(EAGAIN), which, "open");
            changed.detail = "it changed since it was read (" + std::to_string(file.before->size()) + " bytes, now " +
                             std::to_string(added.value()) + ")";
            return changed;
        }
        const std::uint64_t from = file.first_change;
        if (from < file.before->size())
            journal.keep_old_bytes_held(journal_id[which], from, file.before->record(0, 1) + from,
                                        static_cast<std::size_t>(file.before->size() - from));
    }
    IoResult journaled = journal.begin();
    if (!journaled.ok())
        return ApplyResult{journaled, JOURNAL_FILE_NAME, "journal", "", !journal.removal_failed()};

    auto undo = [&](ApplyResult result) {
        result.rolled_back = journal.roll_back_and_end();
        return result;
    };
    std::vector<unsigned char> buffer(256 * 1024);
    for (int which = 0; which < PACKED_FILE_COUNT; ++which) {
        if (!open_files[which])
            continue;
        const NewFile& file = plan.files[static_cast<std::size_t>(which)];
        IoResult written = write_new_content(*open_files[which], file, buffer);
        if (!written.ok())
            return undo(failed(written, which, "write"));
        if (file.size_after < file.before->size()) {
            IoResult cut = open_files[which]->truncate(file.size_after);
            if (!cut.ok())
                return undo(failed(cut, which, "cut"));
        }
    }
    for (int which = 0; which < PACKED_FILE_COUNT; ++which) {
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
        return undo(ApplyResult{committed, JOURNAL_FILE_NAME, "remove", "", true});
    return ApplyResult{};
}

}  // namespace veldorin::pack
