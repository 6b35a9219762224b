// Keeping NETMAIL.BBS and ECHOMAIL.BBS in step with a run.
#include "msgbase/export_queues.h"

#include <algorithm>
#include <cerrno>
#include <cctype>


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

ExportQueues::ExportQueues(Transaction& transaction, DosNames& names, Console& notices)
    : transaction_(transaction), names_(names), notices_(notices)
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
    FileSystem& files = transaction_.file_system();
    for (std::size_t q = 0; q < queues_.size(); ++q) {
        Queue& queue = queues_[q];
        queue = Queue{};
        FileSpec spec;
        spec.role = QUEUE_ROLES[q];
        spec.best_effort = true;
        const std::string found = names_.find_entry("", EXPORT_QUEUE_NAMES[q]);
        if (found.empty() && !files.entry_exists(EXPORT_QUEUE_NAMES[q])) {
            queue.path = name_in_case_of(EXPORT_QUEUE_NAMES[q], header_path);
            queue.loaded = true;
            spec.path = spec.journal_name = queue.path;
            spec.opening = FileSpec::Opening::absent;
            (void)transaction_.open(spec, queue.file);
            continue;
        }
        queue.path = found.empty() ? EXPORT_QUEUE_NAMES[q] : found;
        queue.exists = true;
        // Opened as the file it is: a link in its place would have the
        // journal name a file it may not trust later.
        std::unique_ptr<File> file;
        IoResult result = files.open(queue.path, OpenMode::read_unfollowed, file);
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
        spec.path = spec.journal_name = queue.path;
        spec.opening = FileSpec::Opening::at_first_write;
        (void)transaction_.open(spec, queue.file);
    }
}

void ExportQueues::protect()
{
    for (const Queue& queue : queues_)
        if (queue.loaded && queue.exists)
            transaction_.protect(queue.file, 0,
                                 {reinterpret_cast<const unsigned char*>(queue.bytes.data()), queue.bytes.size()});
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
    // Positions are 16-bit: one bit for each tells what is listed and what
    // was deleted, so that a run of thousands of messages costs no search
    // per entry.
    std::vector<bool> marked(std::size_t{1} << 16);
    if (deleted_settled_ > 0) {
        for (std::size_t i = 0; i < deleted_settled_; ++i)
            marked[deleted_[i]] = true;
        auto gone = std::remove_if(entries.positions.begin(), entries.positions.end(),
                                   [&](std::uint16_t position) { return marked[position]; });
        changed = gone != entries.positions.end();
        entries.positions.erase(gone, entries.positions.end());
        marked.assign(marked.size(), false);
    }
    for (std::uint16_t position : entries.positions)
        marked[position] = true;
    for (std::size_t i = 0; i < written_settled_; ++i) {
        const auto [position, attributes] = written_[i];
        if ((attributes & EXPORT_QUEUE_BITS[which]) == 0 || marked[position])
            continue;
        entries.positions.push_back(position);
        marked[position] = true;
        changed = true;
    }
    return changed ? entries.bytes() : queue.bytes;
}

bool ExportQueues::write_queue(Queue& queue, const std::string& bytes) noexcept
{
    // Written over from its start and cut to its new size, an emptied queue
    // to nothing; a half-written one goes back to what it held.
    const auto* old = reinterpret_cast<const unsigned char*>(queue.bytes.data());
    const std::size_t kept = std::min(bytes.size(), queue.bytes.size());
    ChangeSet changes{Change::write_at(queue.file, 0, {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()},
                                       {old, kept})};
    if (bytes.size() < queue.bytes.size()) {
        Change cut = Change::cut_to(queue.file, bytes.size());
        cut.old_bytes = {old + bytes.size(), queue.bytes.size() - bytes.size()};
        changes.push_back(cut);
    }
    try {
        transaction_.begin_savepoint();
        ChangeResult written = transaction_.apply(changes);
        if (written.ok()) {
            transaction_.release_savepoint();
            if (!queue.exists) {
                queue.exists = true;
                names_.note_created(queue.path);
            }
            return true;
        }
        notice(queue.path, written.reason());
        (void)transaction_.roll_back_savepoint();
    } catch (const std::exception& misuse) {
        (void)transaction_.roll_back_savepoint();
        notice(queue.path, misuse.what());
    }
    return false;
}

bool ExportQueues::write() noexcept
{
    if (written_settled_ == 0 && deleted_settled_ == 0)
        return true;
    bool all_written = true;
    for (std::size_t q = 0; q < queues_.size(); ++q) {
        Queue& queue = queues_[q];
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
        all_written = write_queue(queue, bytes) && all_written;
    }
    return all_written;
}

}  // namespace veldorin
