// Recording a run's changes, and the disk after a power cut.
#include "power_cut.h"

#include "board_builder.h"
#include "platform/dos_names.h"

namespace fixture {

using veldorin::File;
using veldorin::IoResult;

namespace {

// Each change goes to the real file first and is recorded in the owner's list only as far as it
// took effect, so the list gives the changes in the order they happened. The owner is held by
// reference and must outlive the file.
class RecordingFile final : public ForwardingFile {
public:
    RecordingFile(std::unique_ptr<File> real, RecordingFileSystem& owner, bool appends)
        : ForwardingFile(std::move(real)), owner_(owner), appends_(appends)
    {
    }

    IoResult write(const void* buffer, std::size_t count) override
    {
        // The offset has to be taken before the write, which moves the position. An append lands
        // at the end of the file wherever the position stood, so there the end is what counts.
        IoResult at = appends_ ? real_->seek_end() : real_->tell();
        IoResult written = real_->write(buffer, count);
        note_write(at.value(), buffer, written.value());
        return written;
    }
    IoResult write_at(std::uint64_t offset, const void* buffer, std::size_t count) override
    {
        IoResult written = real_->write_at(offset, buffer, count);
        note_write(offset, buffer, written.value());
        return written;
    }
    IoResult truncate(std::uint64_t size) override
    {
        IoResult cut = real_->truncate(size);
        // The new size travels in the offset field, where state_after_cut reads it back. A
        // truncation that failed leaves no entry, since the model would otherwise cut a file that
        // kept its length.
        if (cut.ok())
            owner_.record({Change::truncate, path(), size, {}});
        return cut;
    }
    IoResult sync() override
    {
        IoResult synced = real_->sync();
        // This entry is what makes the earlier writes to the same path durable in state_after_cut,
        // so it is added only once the real sync has succeeded.
        if (synced.ok())
            owner_.record({Change::sync, path(), 0, {}});
        return synced;
    }

private:
    void note_write(std::uint64_t offset, const void* buffer, std::uint64_t moved)
    {
        // A short write is recorded with just the bytes that moved, and one that moved nothing
        // leaves no entry. The bytes are copied, as the caller may reuse its buffer.
        if (moved > 0)
            owner_.record({Change::write, path(), offset,
                           std::string(static_cast<const char*>(buffer), static_cast<std::size_t>(moved))});
    }

    RecordingFileSystem& owner_;
    bool appends_;
};

}  // namespace

IoResult RecordingFileSystem::open(const std::string& path, veldorin::OpenMode mode, std::unique_ptr<File>& file)
{
    std::unique_ptr<File> real;
    IoResult opened = real_.open(path, mode, real);
    // Opening adds no change itself; the wrapper only has to know whether writes go to the end.
    // When the open fails, the caller's pointer is left as it was.
    if (opened.ok())
        file = std::make_unique<RecordingFile>(std::move(real), *this, mode == veldorin::OpenMode::append);
    return opened;
}

IoResult RecordingFileSystem::create(const std::string& path, std::unique_ptr<File>& file, veldorin::Sharing sharing)
{
    std::unique_ptr<File> real;
    IoResult created = real_.create(path, real, sharing);
    if (created.ok()) {
        // The creation is recorded before the caller gets the file, so it stands ahead of every
        // write to it. Replayed the other way round, those writes would find no file and be lost.
        record({Change::create, path, 0, {}});
        file = std::make_unique<RecordingFile>(std::move(real), *this, false);
    }
    return created;
}

IoResult RecordingFileSystem::remove(const std::string& path)
{
    IoResult removed = real_.remove(path);
    if (removed.ok())
        record({Change::remove, path, 0, {}});
    return removed;
}

IoResult RecordingFileSystem::rename(const std::string& from, const std::string& to)
{
    IoResult renamed = real_.rename(from, to);
    // The old name goes in the path and the new one in the bytes; state_after_cut moves the
    // contents from the one to the other.
    if (renamed.ok())
        record({Change::rename, from, 0, to});
    return renamed;
}

IoResult RecordingFileSystem::sync_directory(const std::string& directory)
{
    IoResult synced = real_.sync_directory(directory);
    if (synced.ok())
        record({Change::sync_directory, directory, 0, {}});
    return synced;
}

std::map<std::string, std::string> state_after_cut(const std::map<std::string, std::string>& before,
                                                   const std::vector<Change>& changes, std::size_t cut,
                                                   Survivors survivors, std::mt19937& random)
{
    // A change is durable when a sync after it, before the cut, covers it.
    std::vector<bool> durable(cut, false);
    // Changes before `cut` have happened, the one at `cut` has not, so `cut` may be at most the
    // number of changes. Take create A, write A, sync A, sync_directory: with a cut of 3 the write
    // is durable but the creation is not, and with a cut of 4 both are.
    for (std::size_t i = 0; i < cut; ++i) {
        const Change& change = changes[i];
        if (change.kind == Change::sync || change.kind == Change::sync_directory)
            continue;
        // Creations, removals and renames alter a directory's entries, so only a sync of the
        // directory that holds the path covers them. Writes and truncations need a sync of the
        // file itself.
        bool entry = change.kind == Change::create || change.kind == Change::remove || change.kind == Change::rename;
        for (std::size_t j = i + 1; j < cut && !durable[i]; ++j) {
            const Change& later = changes[j];
            durable[i] = entry ? later.kind == Change::sync_directory && later.path == veldorin::directory_of(change.path)
                               : later.kind == Change::sync && later.path == change.path;
        }
    }
    std::map<std::string, std::string> files = before;
    std::bernoulli_distribution coin(0.5);
    for (std::size_t i = 0; i < cut; ++i) {
        const Change& change = changes[i];
        // The coin is tossed only for changes that are not durable, and only for Survivors::some,
        // so the same generator state gives the same subset again.
        bool reaches_disk = durable[i] || survivors == Survivors::all ||
                            (survivors == Survivors::some && coin(random));
        if (!reaches_disk)
            continue;
        auto file = files.find(change.path);
        switch (change.kind) {
        case Change::create:
            files.emplace(change.path, std::string());
            break;
        case Change::remove:
            files.erase(change.path);
            break;
        case Change::rename:
            // If the file's creation did not reach the disk, there is nothing to rename and the
            // change has no effect. Otherwise the contents replace whatever the new name held.
            if (file != files.end()) {
                files[change.bytes] = file->second;
                files.erase(change.path);
            }
            break;
        case Change::write:
            if (file != files.end()) {
                std::string& bytes = file->second;
                std::size_t end = static_cast<std::size_t>(change.offset) + change.bytes.size();
                // An earlier write may have been lost while this one survived, which leaves a gap
                // of zeros. With an empty file and 10 bytes for offset 100, the file grows to 110
                // bytes, the first 100 of them zero.
                if (bytes.size() < end)
                    bytes.resize(end, '\0');
                bytes.replace(static_cast<std::size_t>(change.offset), change.bytes.size(), change.bytes);
            }
            break;
        case Change::truncate:
            if (file != files.end())
                file->second.resize(static_cast<std::size_t>(change.offset), '\0');
            break;
        case Change::sync:
        case Change::sync_directory:
            break;
        }
    }
    return files;
}

void keep_identities(const std::filesystem::path& dir, const std::filesystem::path& stash)
{
    for (const auto& [name, bytes] : snapshot(dir)) {
        std::filesystem::create_directories((stash / name).parent_path());
        // A hard link shares the file itself, not a copy, so the stash has to be on the same file
        // system as `dir`. Skipping names already there keeps the first file linked under a name,
        // even if the run has since put another in its place.
        if (!std::filesystem::exists(stash / name))
            std::filesystem::create_hard_link(dir / name, stash / name);
    }
}

void lay_out(const std::filesystem::path& dir, const std::map<std::string, std::string>& files,
             const std::filesystem::path& stash)
{
    for (const auto& [name, bytes] : snapshot(dir))
        if (files.count(name) == 0)
            std::filesystem::remove(dir / name);
    for (const auto& [name, bytes] : files) {
        std::filesystem::create_directories((dir / name).parent_path());
        // The name is linked back when it is absent from `dir` or stands for a different file than
        // the stashed one. The remove comes first because a hard link cannot be made over an
        // existing name; removing an absent file does no harm.
        if (std::filesystem::exists(stash / name) &&
            !(std::filesystem::exists(dir / name) && std::filesystem::equivalent(dir / name, stash / name))) {
            std::filesystem::remove(dir / name);
            std::filesystem::create_hard_link(stash / name, dir / name);
        }
        write_file(dir / name, bytes);
    }
    // The journal is made private to its owner; a new file here is not.
    if (files.count("VELDORIN.JNL") != 0)
        std::filesystem::permissions(dir / "VELDORIN.JNL", std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write);
}

}  // namespace fixture
