// Writing, rolling back and removing the rollback journal.
#include "journal/journal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <random>

#include "platform/dos_names.h"
#include "platform/error.h"

namespace veldorin {

namespace {

// Adds [from, to) to the ranges of one file, joining those it meets.
void add_range(std::map<std::uint64_t, std::uint64_t>& ranges, std::uint64_t from, std::uint64_t to)
{
    if (from >= to)
        return;
    auto next = ranges.upper_bound(from);
    if (next != ranges.begin()) {
        auto before = std::prev(next);
        if (before->second >= from) {
            from = before->first;
            to = std::max(to, before->second);
            next = ranges.erase(before);
        }
    }
    while (next != ranges.end() && next->first <= to) {
        to = std::max(to, next->second);
        next = ranges.erase(next);
    }
    ranges.emplace(from, to);
}

std::uint64_t fresh_salt()
{
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

std::string failure_of(const std::string& path, const IoResult& result)
{
    return about_file(path, result.reason());
}

std::string directory_to_ask(const std::string& directory)
{
    // An empty directory stands for the current one, which a status call needs by name.
    return directory.empty() ? "." : directory;
}

}  // namespace

// path_ is built from the member because the parameter has been moved from by then; this relies on
// directory_ being declared ahead of path_.
Journal::Journal(FileSystem& files, std::string directory)
    : files_(files), directory_(std::move(directory)), path_(join_path(directory_, JOURNAL_FILE_NAME))
{
}

void Journal::start()
{
    // The salt is drawn only for a run that writes a journal.
    if (!bytes_.empty())
        return;
    salt_ = fresh_salt();
    // Device and inode are 0 for now; begin() writes the real ones over them.
    bytes_ = encode_journal_header(salt_, 0, 0);
}

Journal::~Journal() = default;

void Journal::require_gathering(const char* step) const
{
    if (file_ != nullptr || on_disk_)
        fail_internal(std::string("journal: ") + step + " once the journal is begun");
}

IoResult Journal::add_file(const std::string& path, FileRole role, File& file)
{
    require_gathering("add_file()");
    IoResult size = file.seek_end();
    if (!size.ok())
        return size;
    JournalContents::FileEntry entry;
    entry.path = path;
    entry.role = role;
    entry.size = size.value();
    const FileIdentity identity = file.identity();
    entry.device = identity.device;
    entry.inode = identity.inode;
    entry.tail_length = static_cast<std::uint32_t>(std::min(entry.size, FINGERPRINT_TAIL));
    std::vector<unsigned char> tail(entry.tail_length);
    IoResult read = file.read_at(entry.size - entry.tail_length, tail.data(), tail.size());
    if (!read.ok())
        return read.status() == IoStatus::short_count ? IoResult::failure(EIO) : read;
    entry.tail_checksum = tail_checksum(tail.data(), tail.size());
    start();
    append_file_record(bytes_, salt_, file_count_++, entry);
    return IoResult::done(entry.size);
}

void Journal::add_file_by_status(const std::string& path, FileRole role, const PathStatus& status)
{
    require_gathering("add_file_by_status()");
    JournalContents::FileEntry entry;
    entry.path = path;
    entry.role = role;
    entry.size = status.size;
    entry.device = status.identity.device;
    entry.inode = status.identity.inode;
    start();
    append_file_record(bytes_, salt_, file_count_++, entry);
}

void Journal::add_absent_file(const std::string& name, FileRole role)
{
    require_gathering("add_absent_file()");
    JournalContents::FileEntry entry;
    entry.path = name;
    entry.role = role;
    entry.absent = true;
    start();
    append_file_record(bytes_, salt_, file_count_++, entry);
}

void Journal::note_range(std::uint32_t file, std::uint64_t offset, std::size_t count)
{
    pending_ranges_.push_back({file, offset, nullptr, count});
}

void Journal::keep_old_bytes(std::uint32_t file, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    require_gathering("keep_old_bytes()");
    start();
    append_old_bytes_record(bytes_, salt_, file, offset, bytes, count);
    note_range(file, offset, count);
}

void Journal::keep_old_bytes_held(std::uint32_t file, std::uint64_t offset, const unsigned char* bytes,
                                  std::size_t count)
{
    require_gathering("keep_old_bytes_held()");
    start();
    held_.push_back({file, offset, bytes, count});
    note_range(file, offset, count);
}

IoResult Journal::write_held(std::uint64_t& at)
{
    // Pieces of a bounded size, each a record of its own: the batch costs
    // one piece of memory beside what the caller holds.
    constexpr std::size_t PIECE = 256 * 1024;
    std::string record;
    for (const HeldBytes& held : held_)
        for (std::size_t done = 0; done < held.count; done += PIECE) {
            // Held bytes of 600 KiB go out as records of 256, 256 and 88 KiB, each with its own
            // offset, so that each can be put back by itself.
            const std::size_t count = std::min(PIECE, held.count - done);
            record.clear();
            append_old_bytes_record(record, salt_, held.file, held.offset + done, held.bytes + done, count);
            IoResult written = file_->write_at(at, record.data(), record.size());
            if (!written.ok())
                return written;
            at += record.size();
        }
    return IoResult::done();
}

IoResult Journal::write_batch()
{
    const std::size_t records = bytes_.size();
    append_seal_record(bytes_, salt_);
    std::uint64_t at = file_end_;
    IoResult written = IoResult::done();
    if (!sealed_ && !held_.empty()) {
        // The records gathered, then the held old bytes, then the seal,
        // which counts only behind all of them.
        written = file_->write_at(at, bytes_.data() + written_, records - written_);
        at += records - written_;
        if (written.ok())
            written = write_held(at);
        if (written.ok())
            written = file_->write_at(at, bytes_.data() + records, bytes_.size() - records);
        at += bytes_.size() - records;
    } else {
        written = file_->write_at(at, bytes_.data() + written_, bytes_.size() - written_);
        at += bytes_.size() - written_;
    }
    if (!written.ok()) {
        bytes_.resize(records);
        return written;
    }
    written_ = bytes_.size();
    file_end_ = at;
    IoResult synced = file_->sync();
    if (!synced.ok())
        return synced;
    sealed_ = true;
    // Only now do the batch's ranges protect anything.
    for (const OldBytes& range : pending_ranges_)
        add_range(ranges_[range.file], range.offset, range.offset + range.count);
    std::vector<std::uint32_t> touched;
    for (const OldBytes& range : pending_ranges_)
        if (std::find(touched.begin(), touched.end(), range.file) == touched.end())
            touched.push_back(range.file);
    for (std::uint32_t file : touched) {
        if (covered_.size() <= file)
            covered_.resize(file + 1);
        const auto& joined = ranges_[file];
        covered_[file].assign(joined.begin(), joined.end());
    }
    pending_ranges_.clear();
    return synced;
}

IoResult Journal::begin()
{
    start();
    // The directory it belongs to, so that a journal carried to another
    // board is never rolled back there.
    PathStatus directory = files_.status(directory_to_ask(directory_));
    if (!directory.exists)
        return IoResult::failure(directory.error);
    const std::string header =
        encode_journal_header(salt_, directory.identity.device, directory.identity.inode);
    // Overwrites the header in place, which relies on its length not depending on the values in
    // it. The records behind it do not move.
    bytes_.replace(0, header.size(), header);
    IoResult created = files_.create(path_, file_, Sharing::owner_only);
    if (!created.ok()) {
        file_.reset();
        return created;
    }
    on_disk_ = true;
    IoResult made = write_batch();
    // Syncing the file does not make its name durable; the directory needs a sync of its own.
    if (made.ok())
        made = files_.sync_directory(directory_);
    if (!made.ok()) {
        // Nothing has been changed under it: gone is as good as never made.
        sealed_ = false;
        (void)file_->close();
        file_.reset();
        IoResult removed = files_.remove(path_);
        // A journal that is already gone counts as removed. After any other failure on_disk_ stays
        // true, so that finish() tries the removal again.
        removal_failed_ = !removed.ok() && removed.error() != ENOENT;
        if (!removal_failed_) {
            on_disk_ = false;
            (void)files_.sync_directory(directory_);
        }
    }
    return made;
}

bool Journal::covers(std::uint32_t file, std::uint64_t offset, std::size_t count) const
{
    if (count == 0)
        return true;
    if (file >= covered_.size())
        return false;
    const auto& flat = covered_[file];
    auto around = std::upper_bound(flat.begin(), flat.end(), offset,
                                   [](std::uint64_t at, const auto& range) { return at < range.first; });
    if (around == flat.begin())
        return false;
    --around;
    return around->first <= offset && offset + count <= around->second;
}

IoResult Journal::add_batch(const std::vector<OldBytes>& ranges)
{
    if (file_ == nullptr || !sealed_)
        fail_internal("journal: a later batch before the journal is begun");
    const std::size_t before = bytes_.size();
    for (const OldBytes& range : ranges) {
        append_old_bytes_record(bytes_, salt_, range.file, range.offset, range.bytes, range.count);
        note_range(range.file, range.offset, range.count);
    }
    IoResult added = write_batch();
    if (!added.ok()) {
        // Records that never reached the journal file are dropped; a batch
        // written but not synced stays as it is, and protects nothing.
        if (written_ <= before)
            bytes_.resize(before);
        pending_ranges_.clear();
    }
    return added;
}

StepFailures Journal::roll_back()
{
    // Records gathered but not yet written are left out. The held bytes are not in bytes_ either,
    // which is why restore_held() follows.
    const JournalContents contents = decode_journal(bytes_.substr(0, written_)).contents;
    StepFailures failures = roll_back_files(files_, contents, directory_);
    StepFailures held = restore_held(contents);
    failures.insert(failures.end(), held.begin(), held.end());
    return failures;
}

StepFailures Journal::restore_held(const JournalContents& contents)
{
    // The oldest bytes of all, put back last, each file synced once more.
    StepFailures failures;
    if (!sealed_)
        return failures;
    for (std::uint32_t id = 0; id < contents.files.size(); ++id) {
        const JournalContents::FileEntry& entry = contents.files[id];
        // A file without held bytes is not opened again.
        if (entry.absent || std::none_of(held_.begin(), held_.end(), [&](const HeldBytes& h) { return h.file == id; }))
            continue;
        const std::string path =
            !entry.path.empty() && entry.path.front() == '/' ? entry.path : join_path(directory_, entry.path);
        std::unique_ptr<File> file;
        IoResult done = files_.open(path, OpenMode::update_unfollowed, file);
        for (const HeldBytes& held : held_) {
            if (!done.ok())
                break;
            // Whatever lay at or past the listed size is no part of the old file. A range across
            // that end is clipped: size 1000, offset 900 and count 200 put back 100 bytes.
            if (held.file != id || held.offset >= entry.size)
                continue;
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(held.count, entry.size - held.offset));
            bool changed = false;
            done = restore_bytes(*file, held.offset, held.bytes, count, changed);
        }
        if (done.ok())
            done = file->sync();
        if (done.ok())
            done = file->close();
        // A file that was missing at the open has nothing to restore and is passed over, as in
        // roll_back_files().
        if (!done.ok() && !(done.error() == ENOENT && !file))
            failures.push_back(failure_of(path, done));
    }
    return failures;
}

IoResult Journal::finish()
{
    if (file_ != nullptr)
        (void)file_->close();
    file_.reset();
    if (!on_disk_)
        return IoResult::done();
    IoResult removed = files_.remove(path_);
    // on_disk_ is still true here, so the call can be repeated.
    if (!removed.ok())
        return removed;
    on_disk_ = false;
    // Without this sync the removed name could come back after a crash.
    return files_.sync_directory(directory_);
}

// Unlike finish(), this leaves the journal file in place and on_disk_ unchanged.
void Journal::abandon()
{
    if (file_ != nullptr)
        (void)file_->close();
    file_.reset();
}

// Writes just the span from the first to the last differing byte. With old bytes ABCDEF and ABXYEF
// in the file, first is 2 and last is 4, so CD goes to offset + 2.
IoResult restore_bytes(File& file, std::uint64_t offset, const unsigned char* old_bytes, std::size_t count,
                       bool& changed)
{
    changed = false;
    std::vector<unsigned char> now(count);
    IoResult read = file.read_at(offset, now.data(), count);
    std::size_t held = static_cast<std::size_t>(read.value());
    // If the range cannot be read at all, nothing is known to match and all of it is written.
    if (!read.ok() && read.status() != IoStatus::short_count)
        held = 0;
    // Bytes the file does not reach count as differing.
    std::size_t first = 0;
    while (first < held && now[first] == old_bytes[first])
        ++first;
    if (first == count)
        return IoResult::done();
    std::size_t last = count;
    // The end is compared only after a full read; behind a short one the buffer holds no bytes of
    // the file.
    if (held == count)
        while (last > first && now[last - 1] == old_bytes[last - 1])
            --last;
    changed = true;
    return file.write_at(offset + first, old_bytes + first, last - first);
}

StepFailures roll_back_files(FileSystem& files, const JournalContents& contents, const std::string& directory,
                             bool* changed_any)
{
    StepFailures failures;
    auto changed_file = [&] {
        if (changed_any != nullptr)
            *changed_any = true;
    };
    for (std::uint32_t id = 0; id < contents.files.size(); ++id) {
        const JournalContents::FileEntry& entry = contents.files[id];
        // Gone since the crash: nothing of it is left to put back.
        if (entry.gone)
            continue;
        const std::string path =
            !entry.path.empty() && entry.path.front() == '/' ? entry.path : join_path(directory, entry.path);
        if (entry.absent) {
            // Made by the transaction: gone again, unless something other
            // than a regular file stands there now.
            PathStatus made = files.link_status(path);
            if (made.exists && made.regular) {
                changed_file();
                IoResult removed = files.remove(path);
                if (removed.ok())
                    removed = files.sync_directory(directory);
                if (!removed.ok() && removed.error() != ENOENT)
                    failures.push_back(failure_of(path, removed));
            }
            continue;
        }
        std::unique_ptr<File> file;
        IoResult opened =
            files.open(path, follows_links(entry.role) ? OpenMode::update : OpenMode::update_unfollowed, file);
        if (!opened.ok()) {
            // A file removed since has nothing left to put back.
            if (opened.error() != ENOENT)
                failures.push_back(failure_of(path, opened));
            continue;
        }
        // The judge found the file the journal was written for; a name that
        // leads elsewhere by now (a link changed meanwhile) is not written.
        const FileIdentity identity = file->identity();
        if (entry.device != 0 && (identity.device != entry.device || identity.inode != entry.inode)) {
            failures.push_back(about_file(path, "is another file than the one the journal was written for"));
            (void)file->close();
            continue;
        }
        // The oldest record of a range holds what stood there first, so the
        // records are put back newest first.
        bool whole = true;
        for (auto it = contents.old_bytes.rbegin(); it != contents.old_bytes.rend(); ++it) {
            if (it->file != id || it->offset >= entry.size)
                continue;
            std::size_t count = it->bytes.size();
            if (it->offset + count > entry.size)
                count = static_cast<std::size_t>(entry.size - it->offset);
            // Most kept records were never reached, and are left as they are.
            bool changed = false;
            IoResult written = restore_bytes(*file, it->offset, it->bytes.data(), count, changed);
            if (changed)
                changed_file();
            if (!written.ok()) {
                failures.push_back(failure_of(path, written));
                whole = false;
                break;
            }
        }
        if (whole) {
            IoResult size = file->seek_end();
            const bool cuts = !(size.ok() && size.value() == entry.size);
            if (cuts)
                changed_file();
            IoResult cut = cuts ? file->truncate(entry.size) : IoResult::done();
            if (cut.ok())
                cut = file->sync();
            if (!cut.ok())
                failures.push_back(failure_of(path, cut));
        }
        IoResult closed = file->close();
        if (!closed.ok())
            failures.push_back(failure_of(path, closed));
    }
    return failures;
}

}  // namespace veldorin
