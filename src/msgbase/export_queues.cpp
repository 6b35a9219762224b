// Keeping NETMAIL.BBS and ECHOMAIL.BBS in step with a run.
#include "msgbase/export_queues.h"

#include <algorithm>
#include <cerrno>
#include <cctype>

#include "journal/journal_format.h"

namespace veldorin {

namespace {

// A queue of a sound base lists each of at most 10,000 headers once; a file
// many times that size is no queue to load whole.
constexpr std::uint64_t QUEUE_SIZE_LIMIT = 1u << 20;

constexpr FileRole QUEUE_ROLES[EXPORT_QUEUE_COUNT] = {FileRole::netmail_queue, FileRole::echomail_queue};

// The queue's name in the case MSGHDR.BBS's name has on disk: all lower case
// when it is, else as the DOS name stands.
std::string name_in_case_of(const std::string& dos_name, const std::string& header_path)
{
    const std::string header_name = header_path.substr(header_path.find_last_of('/') + 1);
    const bool lower = std::none_of(header_name.begin(), header_name.end(),
                                    [](unsigned char c) { return std::isupper(c) != 0; });
    std::string name = dos_name;
    if (lower)
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

}  // namespace

ExportQueues::ExportQueues(FileSystem& files, DosNames& names, Console& notices)
    : files_(files), names_(names), notices_(notices)
{
}

void ExportQueues::notice(const std::string& path, const std::string& reason) noexcept
{
    // The queue's own name, not what a link in its place leads to.
    const std::string directory = absolute_path(directory_of(path).empty() ? "." : directory_of(path));
    notices_.write("veldorin: " + join_path(directory, path.substr(path.find_last_of('/') + 1)) + ": " + reason +
                   "\n");
}

void ExportQueues::load(const std::string& header_path)
{
    for (std::size_t q = 0; q < queues_.size(); ++q) {
        Queue& queue = queues_[q];
        queue = Queue{};
        const std::string found = names_.find_entry("", EXPORT_QUEUE_NAMES[q]);
        if (found.empty() && !files_.entry_exists(EXPORT_QUEUE_NAMES[q])) {
            queue.path = name_in_case_of(EXPORT_QUEUE_NAMES[q], header_path);
            queue.loaded = true;
            continue;
        }
        queue.path = found.empty() ? EXPORT_QUEUE_NAMES[q] : found;
        queue.exists = true;
        // Opened as the file it is: a link in its place would have the
        // journal name a file it may not trust later.
        std::unique_ptr<File> file;
        IoResult result = files_.open(queue.path, OpenMode::read_unfollowed, file);
        if (result.ok())
            result = file->seek_end();
        if (result.ok() && result.value() > QUEUE_SIZE_LIMIT) {
            queue.unreadable = "it holds " + std::to_string(result.value()) +
                               " bytes, far more than the queue of any base, and is left as it is";
            continue;
        }
        if (result.ok()) {
            queue.bytes.resize(static_cast<std::size_t>(result.value()));
            result = file->read_at(0, queue.bytes.data(), queue.bytes.size());
            if (result.status() == IoStatus::short_count)
                result = IoResult::failure(EIO);
        }
        if (!result.ok()) {
            queue.unreadable = result.reason();
            queue.bytes.clear();
            continue;
        }
        queue.loaded = true;
        file_[q] = std::move(file);
    }
}

void ExportQueues::journal(Journal& journal)
{
    for (std::size_t q = 0; q < queues_.size(); ++q) {
        Queue& queue = queues_[q];
        if (!queue.loaded)
            continue;
        if (!queue.exists) {
            journal.add_absent_file(queue.path, QUEUE_ROLES[q]);
            continue;
        }
        const std::uint32_t id = journal.file_count();
        // A queue the journal cannot read is left as it is, like one the
        // load could not read: the run keeps its crash protection.
        IoResult added = journal.add_file(queue.path, QUEUE_ROLES[q], *file_[q]);
        if (!added.ok()) {
            queue.loaded = false;
            queue.unreadable = added.reason();
            continue;
        }
        journal.keep_old_bytes(id, 0, reinterpret_cast<const unsigned char*>(queue.bytes.data()),
                               queue.bytes.size());
    }
}

void ExportQueues::note_written(std::size_t position, std::uint8_t attributes)
{
    written_.emplace_back(static_cast<std::uint16_t>(position), attributes);
}

void ExportQueues::note_deleted(std::size_t position)
{
    deleted_.push_back(static_cast<std::uint16_t>(position));
}

void ExportQueues::settle_message(bool completed)
{
    if (completed) {
        written_settled_ = written_.size();
        deleted_settled_ = deleted_.size();
    } else {
        written_.resize(written_settled_);
        deleted_.resize(deleted_settled_);
    }
}

// What the queue holds once the settled messages are in it: its bytes as
// read when they change nothing.
std::string ExportQueues::changed_bytes(const Queue& queue, std::size_t which) const
{
    QueueEntries entries = QueueEntries::parse(queue.bytes);
    bool changed = false;
    if (deleted_settled_ > 0) {
        auto gone = std::remove_if(entries.positions.begin(), entries.positions.end(), [&](std::uint16_t position) {
            return std::find(deleted_.begin(), deleted_.begin() + static_cast<std::ptrdiff_t>(deleted_settled_),
                             position) != deleted_.begin() + static_cast<std::ptrdiff_t>(deleted_settled_);
        });
        changed = gone != entries.positions.end();
        entries.positions.erase(gone, entries.positions.end());
    }
    for (std::size_t i = 0; i < written_settled_; ++i) {
        const auto [position, attributes] = written_[i];
        if ((attributes & EXPORT_QUEUE_BITS[which]) == 0 || entries.contains(position))
            continue;
        entries.positions.push_back(position);
        changed = true;
    }
    return changed ? entries.bytes() : queue.bytes;
}

void ExportQueues::write_queue(Queue& queue, const std::string& bytes) noexcept
{
    if (bytes.empty()) {
        // Every entry was of an original this run deleted: should the run be
        // rolled back, the next one deletes them again, and the queue goes
        // all the same.
        IoResult removed = files_.remove(queue.path);
        if (!removed.ok()) {
            notice(queue.path, removed.reason());
            return;
        }
        queue.removed = true;
        return;
    }
    std::unique_ptr<File> file;
    IoResult result = queue.exists ? files_.open(queue.path, OpenMode::update_unfollowed, file)
                                   : files_.create(queue.path, file, Sharing::as_umask_allows);
    if (!result.ok()) {
        notice(queue.path, result.reason());
        return;
    }
    if (!queue.exists) {
        queue.made = true;
        queue.exists = true;
        names_.note_created(queue.path);
    }
    queue.written = true;
    result = file->write_at(0, bytes.data(), bytes.size());
    if (result.ok() && bytes.size() < queue.bytes.size())
        result = file->truncate(bytes.size());
    if (result.ok()) {
        result = file->close();
        if (!result.ok())
            notice(queue.path, result.reason());
        return;
    }
    notice(queue.path, result.reason());
    // A queue half written could list what is not there: it goes back to
    // what it held, as far as the file lets it.
    bool changed = false;
    (void)restore_bytes(*file, 0, reinterpret_cast<const unsigned char*>(queue.bytes.data()), queue.bytes.size(),
                        changed);
    (void)file->truncate(queue.bytes.size());
    (void)file->close();
    if (queue.made && files_.remove(queue.path).ok()) {
        // As it was: not there. Nothing is left to sync.
        queue.made = false;
        queue.exists = false;
        queue.written = false;
    }
}

void ExportQueues::write() noexcept
{
    if (written_settled_ == 0 && deleted_settled_ == 0)
        return;
    for (std::size_t q = 0; q < queues_.size(); ++q) {
        Queue& queue = queues_[q];
        file_[q].reset();
        if (!queue.loaded) {
            // It cannot be read; it is the sysop's business only when this
            // run might have changed it.
            const bool joins = std::any_of(written_.begin(), written_.begin() + static_cast<std::ptrdiff_t>(written_settled_),
                                           [&](const auto& w) { return (w.second & EXPORT_QUEUE_BITS[q]) != 0; });
            if (!queue.unreadable.empty() && (joins || deleted_settled_ > 0))
                notice(queue.path, queue.unreadable);
            queue.unreadable.clear();
            continue;
        }
        std::string bytes = changed_bytes(queue, q);
        if (bytes == queue.bytes)
            continue;
        write_queue(queue, bytes);
    }
}

void ExportQueues::sync() noexcept
{
    bool made = false;
    for (Queue& queue : queues_) {
        made = made || queue.made || queue.removed;
        if (!queue.written)
            continue;
        std::unique_ptr<File> file;
        IoResult result = files_.open(queue.path, OpenMode::update_unfollowed, file);
        if (result.ok())
            result = file->sync();
        if (result.ok())
            result = file->close();
        if (!result.ok())
            notice(queue.path, result.reason());
    }
    if (made) {
        IoResult synced = files_.sync_directory("");
        if (!synced.ok())
            notice(".", synced.reason());
    }
}

}  // namespace veldorin
