// The journal of a run: what it holds, and the commit.
#include "msgbase/protection.h"

#include <algorithm>

#include "platform/dos_names.h"
#include "platform/failure.h"

namespace veldorin {

IoResult protect_base(MessageBase& base, const ProtectionPlan& plan)
{
    Journal& journal = *base.journal;
    for (int f = 0; f < BASE_FILE_COUNT; ++f) {
        IoResult size = base.file(static_cast<BaseFile>(f)).seek_end();
        if (!size.ok())
            return size;
        journal.add_file(base.paths[f], size.value());
    }
    for (const std::string& path : plan.other_files) {
        PathStatus status = base.file_system.status(path);
        if (!status.exists)
            return IoResult::failure(status.error);
        journal.add_file(path, status.size);
        base.export_sizes[path] = status.size;
    }

    journal.keep_old_bytes(MSGINFO, 0, bytes_of(base.info_image), MSGINFO_RECORD_SIZE);
    // The index as it lay on disk, a trailing part record included.
    std::vector<unsigned char> index(bytes_of(base.index_image), bytes_of(base.index_image) + base.index_bytes_loaded);
    std::size_t whole = static_cast<std::size_t>(base.loaded_index_count) * MSGIDX_RECORD_SIZE;
    for (std::size_t i = whole; i < base.index_bytes_loaded; ++i)
        index[i] = base.index_trailing[i - whole];
    journal.keep_old_bytes(MSGIDX, 0, index.data(), index.size());

    for (std::size_t position : plan.headers) {
        MsgHdrRecord header;
        // A header that cannot be read now is added when the pass reaches it.
        if (base.headers.read(base, position, bytes_of(header)).ok())
            journal.keep_old_bytes(MSGHDR, static_cast<std::uint64_t>(position) * MSGHDR_RECORD_SIZE, bytes_of(header),
                                   MSGHDR_RECORD_SIZE);
    }
    for (std::size_t position : plan.addressees) {
        MsgToIdxRecord record;
        if (base.addressees.read(base, position, bytes_of(record)).ok())
            journal.keep_old_bytes(MSGTOIDX, static_cast<std::uint64_t>(position) * MSGTOIDX_RECORD_SIZE,
                                   bytes_of(record), MSGTOIDX_RECORD_SIZE);
    }
    return journal.begin();
}

void guard_rewrite(MessageBase& base, BaseFile file, std::uint64_t offset, const unsigned char* old_bytes,
                   std::size_t count)
{
    Journal* journal = base.journal;
    // A record the file does not reach is put back by the file's old size.
    if (count == 0 || journal == nullptr || !journal->active() ||
        journal->covers(static_cast<std::uint32_t>(file), offset, count))
        return;
    IoResult added = journal->add_old_bytes(static_cast<std::uint32_t>(file), offset, old_bytes, count);
    if (!added.ok())
        fail_file(LEVEL_DATA_FILE, "Error when writing to file <%s>!", JOURNAL_FILE_NAME,
                  about_file(journal->path(), added.reason()));
}

CommitResult commit_base(MessageBase& base)
{
    CommitResult result;
    for (int f = 0; f < BASE_FILE_COUNT; ++f) {
        auto which = static_cast<BaseFile>(f);
        if (!base.written[f] || !base.is_open(which))
            continue;
        IoResult synced = base.file(which).sync();
        if (!synced.ok()) {
            result.failures.push_back(step_failure(base, which, synced));
            if (!result.failure)
                result.failure.emplace(format_message("Error when writing to file <%s>!", BASE_FILE_NAMES[f]),
                                       LEVEL_DATA_FILE, step_failure(base, which, synced));
        }
    }
    for (const std::string& path : base.appended_files) {
        std::unique_ptr<File> file;
        IoResult synced = base.file_system.open(path, OpenMode::append, file);
        if (synced.ok())
            synced = file->sync();
        if (synced.ok())
            synced = file->close();
        if (!synced.ok()) {
            result.failures.push_back(about_file(path, synced.reason()));
            if (!result.failure)
                result.failure.emplace(format_message("Error writing to ASCII file <%s>!", path.c_str()),
                                       LEVEL_DATA_FILE, about_file(path, synced.reason()));
        }
    }
    // An export file created for this run (by its FILE item) must keep its
    // directory entry too. The journal's own directory was synced when the
    // journal was made, after the FILE items were created.
    Journal* journal = base.journal;
    const bool journaled = journal != nullptr && journal->active();
    std::vector<std::string> directories;
    for (const std::string& path : base.appended_files) {
        const std::string directory = directory_of(path);
        if ((directory.empty() && journaled) ||
            std::find(directories.begin(), directories.end(), directory) != directories.end())
            continue;
        directories.push_back(directory);
        IoResult synced = base.file_system.sync_directory(directory);
        if (!synced.ok()) {
            result.failures.push_back(about_file(directory.empty() ? "." : directory, synced.reason()));
            if (!result.failure)
                result.failure.emplace(format_message("Error writing to ASCII file <%s>!", path.c_str()),
                                       LEVEL_DATA_FILE, about_file(directory.empty() ? "." : directory, synced.reason()));
        }
    }
    // Only what reached the disk may be committed: after a failed sync the
    // journal stays for a rollback.
    if (journaled && result.failures.empty()) {
        // A journal that stays would have the next run roll this one back,
        // after the batch file has sent what it forwarded.
        IoResult finished = journal->finish();
        if (!finished.ok()) {
            result.failures.push_back(about_file(journal->path(), finished.reason()));
            result.failure.emplace(format_message("Error when writing to file <%s>!", JOURNAL_FILE_NAME),
                                   LEVEL_DATA_FILE, about_file(journal->path(), finished.reason()));
        }
    }
    return result;
}

}  // namespace veldorin
