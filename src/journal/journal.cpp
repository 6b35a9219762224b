// Writing, rolling back and removing the rollback journal.
#include "journal/journal.h"

#include "platform/dos_names.h"

#include <algorithm>
#include <cerrno>
#include <random>

namespace veldorin {

namespace {

std::uint64_t range_key(std::uint32_t file, std::uint64_t offset)
{
    return (static_cast<std::uint64_t>(file) << 48) ^ offset;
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

}  // namespace

Journal::Journal(FileSystem& files, std::string path, std::string directory)
    : files_(files), path_(std::move(path)), directory_(std::move(directory))
{
}

Journal::~Journal() = default;

void Journal::note_range(std::size_t index)
{
    const JournalContents::OldBytes& old = contents_.old_bytes[index];
    std::size_t& kept = ranges_[range_key(old.file, old.offset)];
    if (old.bytes.size() > kept)
        kept = old.bytes.size();
}

IoResult Journal::append_batch(const std::string& records)
{
    std::string batch = records + encode_seal_record(salt_);
    IoResult written = file_->write_at(end_, batch.data(), batch.size());
    if (!written.ok())
        return written;
    end_ += batch.size();
    return file_->sync();
}

IoResult Journal::begin(JournalContents contents)
{
    contents_ = std::move(contents);
    salt_ = fresh_salt();
    IoResult created = files_.create(path_, file_);
    if (!created.ok()) {
        file_.reset();
        return created;
    }
    std::string records = encode_journal_header(salt_);
    for (std::size_t i = 0; i < contents_.files.size(); ++i)
        records += encode_file_record(salt_, static_cast<std::uint32_t>(i), contents_.files[i]);
    for (std::size_t i = 0; i < contents_.old_bytes.size(); ++i) {
        records += encode_old_bytes_record(salt_, contents_.old_bytes[i]);
        note_range(i);
    }
    end_ = 0;
    IoResult made = append_batch(records);
    if (made.ok())
        made = files_.sync_directory(directory_);
    if (!made.ok()) {
        // Nothing has been changed under it: gone is as good as never made.
        (void)file_->close();
        file_.reset();
        IoResult removed = files_.remove(path_);
        removal_failed_ = !removed.ok() && removed.error() != ENOENT;
        if (!removal_failed_)
            (void)files_.sync_directory(directory_);
    }
    return made;
}

bool Journal::covers(std::uint32_t file, std::uint64_t offset, std::size_t count) const
{
    auto exact = ranges_.find(range_key(file, offset));
    if (exact != ranges_.end() && exact->second >= count)
        return true;
    // Whole images kept from offset 0 cover every range inside them.
    auto whole = ranges_.find(range_key(file, 0));
    return whole != ranges_.end() && offset + count <= whole->second;
}

IoResult Journal::add_old_bytes(std::uint32_t file, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    JournalContents::OldBytes old;
    old.file = file;
    old.offset = offset;
    old.bytes.assign(bytes, bytes + count);
    IoResult added = append_batch(encode_old_bytes_record(salt_, old));
    if (!added.ok())
        return added;
    contents_.old_bytes.push_back(std::move(old));
    note_range(contents_.old_bytes.size() - 1);
    return added;
}

StepFailures Journal::roll_back()
{
    return roll_back_files(files_, contents_);
}

IoResult Journal::finish()
{
    if (file_ == nullptr)
        return IoResult::done();
    (void)file_->close();
    file_.reset();
    IoResult removed = files_.remove(path_);
    if (!removed.ok())
        return removed;
    return files_.sync_directory(directory_);
}

void Journal::abandon()
{
    if (file_ != nullptr)
        (void)file_->close();
    file_.reset();
}

IoResult restore_bytes(File& file, std::uint64_t offset, const unsigned char* old_bytes, std::size_t count,
                       bool& changed)
{
    changed = false;
    std::vector<unsigned char> now(count);
    IoResult read = file.read_at(offset, now.data(), count);
    std::size_t held = static_cast<std::size_t>(read.value());
    if (!read.ok() && read.status() != IoStatus::short_count)
        held = 0;
    // Bytes the file does not reach count as differing.
    std::size_t first = 0;
    while (first < held && now[first] == old_bytes[first])
        ++first;
    if (first == count)
        return IoResult::done();
    std::size_t last = count;
    if (held == count)
        while (last > first && now[last - 1] == old_bytes[last - 1])
            --last;
    changed = true;
    return file.write_at(offset + first, old_bytes + first, last - first);
}

StepFailures roll_back_files(FileSystem& files, const JournalContents& contents)
{
    StepFailures failures;
    for (std::uint32_t id = 0; id < contents.files.size(); ++id) {
        const JournalContents::FileEntry& entry = contents.files[id];
        std::unique_ptr<File> file;
        IoResult opened = files.open(entry.path, OpenMode::update, file);
        if (!opened.ok()) {
            // A file removed since has nothing left to put back.
            if (opened.error() != ENOENT)
                failures.push_back(failure_of(entry.path, opened));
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
            if (!written.ok()) {
                failures.push_back(failure_of(entry.path, written));
                whole = false;
                break;
            }
        }
        if (whole) {
            IoResult size = file->seek_end();
            IoResult cut = size.ok() && size.value() == entry.size ? IoResult::done() : file->truncate(entry.size);
            if (cut.ok())
                cut = file->sync();
            if (!cut.ok())
                failures.push_back(failure_of(entry.path, cut));
        }
        IoResult closed = file->close();
        if (!closed.ok())
            failures.push_back(failure_of(entry.path, closed));
    }
    return failures;
}

JournalRecovery recover_journal(FileSystem& files, const std::string& path, const std::string& directory)
{
    JournalRecovery recovery;
    std::unique_ptr<File> file;
    IoResult opened = files.open(path, OpenMode::read, file);
    if (!opened.ok()) {
        if (opened.error() != ENOENT) {
            recovery.found = files.entry_exists(path);
            if (recovery.found)
                recovery.failures.push_back(failure_of(path, opened));
        }
        return recovery;
    }
    recovery.found = true;
    std::string bytes;
    char chunk[65536];
    for (;;) {
        IoResult got = file->read(chunk, sizeof chunk);
        bytes.append(chunk, static_cast<std::size_t>(got.value()));
        if (got.status() == IoStatus::short_count)
            break;
        if (!got.ok()) {
            recovery.failures.push_back(failure_of(path, got));
            return recovery;
        }
    }
    (void)file->close();

    DecodedJournal decoded = decode_journal(bytes);
    recovery.protected_nothing = !decoded.sealed;
    if (decoded.sealed) {
        recovery.files = decoded.contents.files.size();
        recovery.failures = roll_back_files(files, decoded.contents);
        if (!recovery.failures.empty())
            return recovery;
        recovery.rolled_back = true;
    }
    IoResult removed = files.remove(path);
    if (removed.ok())
        removed = files.sync_directory(directory);
    if (!removed.ok()) {
        recovery.failures.push_back(failure_of(path, removed));
        return recovery;
    }
    recovery.removed = true;
    return recovery;
}

}  // namespace veldorin
