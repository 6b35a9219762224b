// The transaction: its files, its journal, its changes, its savepoint, its
// commit and its rollback.
#include "transaction/transaction.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>

#include "platform/dos_names.h"

namespace veldorin {

namespace {

// Writes that follow one another go out through a buffer of this size: a
// pack's thousands of text runs cost a few hundred system calls.
constexpr std::size_t WRITE_BUFFER_SIZE = 256 * 1024;
// Deferred rewrites at most this far apart go out as one write, the bytes
// between them read and written back unchanged: a page costs less to copy
// than a system call, and the base lock keeps others from writing there.
constexpr std::uint64_t REWRITE_GAP = 4096;

std::span<const unsigned char> part_of(std::span<const unsigned char> bytes, std::uint64_t from, std::uint64_t count)
{
    return bytes.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
}

}  // namespace

const char* state_name(TransactionState state) noexcept
{
    switch (state) {
    case TransactionState::idle:
        return "idle";
    case TransactionState::open:
        return "open";
    case TransactionState::changing:
        return "changing";
    case TransactionState::committed:
        return "committed";
    case TransactionState::rolled_back:
        return "rolled back";
    case TransactionState::failed:
        return "failed";
    }
    return "?";
}

const char* step_word(Step step) noexcept
{
    switch (step) {
    case Step::open:
        return "open";
    case Step::journal:
        return "journal";
    case Step::read:
        return "read";
    case Step::write:
        return "write";
    case Step::cut:
        return "cut";
    case Step::size:
        return "size";
    case Step::sync:
        return "sync";
    case Step::sync_directory:
        return "sync the directory of";
    case Step::close:
        return "close";
    case Step::remove:
        return "remove";
    }
    return "?";
}

// One file of the transaction.
struct Transaction::Entry {
    FileSpec spec;
    std::unique_ptr<File> handle;
    // Its record in the journal, once the journal was begun.
    bool registered = false;
    std::uint32_t journal_id = 0;
    // A best-effort file the journal could not take: it is left as it is.
    IoResult excluded = IoResult::done();
    // Its size at begin, as the journal keeps it: bytes beyond it come back
    // by cutting the file, and need no old bytes.
    bool begin_size_known = false;
    std::uint64_t begin_size = 0;
    // Its size now, as far as the transaction knows it.
    bool size_known = false;
    std::uint64_t size = 0;
    bool created = false;  // made by this transaction, and still there
    bool written = false;  // changed by this transaction: the commit syncs it
    // The savepoint knows the size it grew from, or made the file.
    bool grown_in_savepoint = false;
    // Appended bytes not yet written, which belong at `gathered_at`; the
    // file's size above counts them.
    std::vector<unsigned char> gathered;
    std::uint64_t gathered_at = 0;
    // A gathered write failed: from `lost_from` on the file may lack what
    // the transaction wrote, earlier savepoints' bytes among them.
    bool lost = false;
    std::uint64_t lost_from = 0;
    IoResult lost_by = IoResult::done();
    // In-place rewrites of a gathering file not yet written, by offset,
    // neither overlapping nor touching one another: they go out after the
    // gathered appends, so that no record is marked before the records
    // written in its place are on disk, and a run of neighbouring records
    // goes out as one write. Reads see them; the file does not yet.
    std::map<std::uint64_t, std::vector<unsigned char>> deferred;
    std::size_t deferred_bytes = 0;
    // A deferred rewrite could not be written: earlier steps' rewrites may
    // be missing from the file, which only the journal can put right.
    bool rewrites_lost = false;

    bool pending() const { return !gathered.empty() || !deferred.empty(); }

    bool appends_only() const { return spec.role == FileRole::export_file; }
};

// What the savepoint must put back: old bytes rewritten, a size grown, a
// file made.
struct Transaction::SavepointEntry {
    enum class Kind : std::uint8_t { rewrite, grow, create };
    Kind kind;
    FileId file;
    std::uint64_t offset = 0;  // rewrite: where; grow: the size before
    std::vector<unsigned char> old_bytes;
};

namespace {

// Rewrites of records that lie side by side (the marks of messages forwarded
// one after another) merge into one range, the newer bytes over the older.
template <class EntryT>
void defer_rewrite(EntryT& e, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    const std::uint64_t to = offset + count;
    auto first = e.deferred.upper_bound(offset);
    if (first != e.deferred.begin()) {
        auto previous = std::prev(first);
        if (previous->first + previous->second.size() >= offset)
            first = previous;
    }
    auto last = first;
    std::uint64_t start = offset;
    std::uint64_t end = to;
    while (last != e.deferred.end() && last->first <= to) {
        start = std::min(start, last->first);
        end = std::max<std::uint64_t>(end, last->first + last->second.size());
        ++last;
    }
    if (first == last || (std::next(first) == last && start == first->first && end == start + first->second.size())) {
        // Within one range already held, or touching none: no merge needed.
        if (first != last) {
            std::memcpy(first->second.data() + (offset - start), bytes, count);
            return;
        }
        e.deferred.emplace(offset, std::vector<unsigned char>(bytes, bytes + count));
        e.deferred_bytes += count;
        return;
    }
    std::vector<unsigned char> merged(static_cast<std::size_t>(end - start));
    for (auto range = first; range != last; ++range) {
        std::memcpy(merged.data() + (range->first - start), range->second.data(), range->second.size());
        e.deferred_bytes -= range->second.size();
    }
    std::memcpy(merged.data() + (offset - start), bytes, count);
    e.deferred.erase(first, last);
    e.deferred_bytes += merged.size();
    e.deferred.emplace(start, std::move(merged));
}

// Calls `each(held, asked, count)` for each part of the deferred rewrites
// that `count` bytes from `offset` meet.
template <class EntryT, class Each>
void meet_deferred(EntryT& e, std::uint64_t offset, std::size_t count, Each each)
{
    if (e.deferred.empty() || count == 0)
        return;
    const std::uint64_t to = offset + count;
    auto range = e.deferred.upper_bound(offset);
    if (range != e.deferred.begin())
        --range;
    for (; range != e.deferred.end() && range->first < to; ++range) {
        const std::uint64_t from = std::max(offset, range->first);
        const std::uint64_t until = std::min<std::uint64_t>(to, range->first + range->second.size());
        if (from < until)
            each(range->second.data() + (from - range->first), static_cast<std::size_t>(from - offset),
                 static_cast<std::size_t>(until - from));
    }
}

// The deferred rewrites' bytes over bytes read from the file.
template <class EntryT>
void overlay_deferred(const EntryT& e, std::uint64_t offset, unsigned char* bytes, std::size_t count)
{
    meet_deferred(e, offset, count, [&](const unsigned char* held, std::size_t at, std::size_t n) {
        std::memcpy(bytes + at, held, n);
    });
}

// Deferred rewrites at or beyond `size` of a file cut there are dropped.
template <class EntryT>
void trim_deferred(EntryT& e, std::uint64_t size)
{
    auto range = e.deferred.lower_bound(size);
    if (range != e.deferred.begin()) {
        auto previous = std::prev(range);
        if (previous->first + previous->second.size() > size) {
            e.deferred_bytes -= previous->second.size();
            previous->second.resize(static_cast<std::size_t>(size - previous->first));
            e.deferred_bytes += previous->second.size();
        }
    }
    for (auto drop = range; drop != e.deferred.end(); ++drop)
        e.deferred_bytes -= drop->second.size();
    e.deferred.erase(range, e.deferred.end());
}

}  // namespace

Transaction::Transaction(FileSystem& files, std::string directory)
    : files_(files), directory_(std::move(directory)), journal_(files_, directory_)
{
}

Transaction::~Transaction()
{
    close_quietly();
}

// ---------------------------------------------------------------- state

namespace {

// Out of the way of the steps that go through: a refusal is a fault of the
// program, met once if ever.
[[noreturn, gnu::noinline, gnu::cold]] void state_broken(TransactionState state, const char* what)
{
    throw TransactionMisuse(std::string("transaction: ") + state_name(state) + " but " + what);
}

[[noreturn, gnu::noinline, gnu::cold]] void refused(const char* step, TransactionState state)
{
    throw TransactionMisuse(std::string("transaction: ") + step + " while " + state_name(state));
}

}  // namespace

[[gnu::noinline]] void Transaction::check_state() const
{
    if (!in_savepoint_ && !savepoint_.empty()) [[unlikely]]
        state_broken(state_, "a savepoint's undo is kept outside a savepoint");
    switch (state_) {
    case TransactionState::idle:
        if (journal_.active() || journaled_) [[unlikely]]
            state_broken(state_, "a journal is begun");
        if (in_savepoint_ || !held_.empty() || changed_) [[unlikely]]
            state_broken(state_, "something was changed");
        break;
    case TransactionState::open:
        if (changed_) [[unlikely]]
            state_broken(state_, "a file was changed");
        [[fallthrough]];
    case TransactionState::changing:
        if (journaled_ != journal_.active()) [[unlikely]]
            state_broken(state_, "the journal's file and the transaction disagree on whether there is one");
        if (journaled_ && !journal_.sealed()) [[unlikely]]
            state_broken(state_, "the journal protects nothing yet");
        break;
    case TransactionState::committed:
    case TransactionState::rolled_back:
        if (journal_.active()) [[unlikely]]
            state_broken(state_, "its journal is still open");
        [[fallthrough]];
    case TransactionState::failed:
        if (in_savepoint_) [[unlikely]]
            state_broken(state_, "a savepoint is open");
        break;
    }
}

void Transaction::require(std::initializer_list<TransactionState> allowed, const char* step) const
{
    check_state();
    for (TransactionState state : allowed)
        if (state == state_)
            return;
    refused(step, state_);
}

namespace {

[[noreturn, gnu::noinline, gnu::cold]] void no_such_file(FileId file)
{
    throw TransactionMisuse("transaction: no file " + std::to_string(file));
}

}  // namespace

Transaction::Entry& Transaction::entry(FileId file)
{
    if (file >= entries_.size()) [[unlikely]]
        no_such_file(file);
    return *entries_[file];
}

const Transaction::Entry& Transaction::entry(FileId file) const
{
    return const_cast<Transaction*>(this)->entry(file);
}

const std::string& Transaction::path_of(FileId file) const
{
    return file == JOURNAL_ID ? journal_.path() : entry(file).spec.path;
}

void Transaction::end_as(TransactionState state) noexcept
{
    in_savepoint_ = false;
    for (const SavepointEntry& undo : savepoint_)
        entries_[undo.file]->grown_in_savepoint = false;
    savepoint_.clear();
    held_.clear();
    state_ = state;
}

// ---------------------------------------------------------------- idle

JournalRecovery Transaction::recover(const JudgeOptions& options)
{
    require({TransactionState::idle}, "recover()");
    if (recovered_)
        throw TransactionMisuse("transaction: recover() twice");
    recovered_ = true;
    return recover_journal(files_, directory_, options);
}

ChangeResult Transaction::open(const FileSpec& spec, FileId& id)
{
    require({TransactionState::idle}, "open()");
    if (gathering_)
        throw TransactionMisuse("transaction: open() after the journal was gathered");
    auto added = std::make_unique<Entry>();
    added->spec = spec;
    const FileId next = static_cast<FileId>(entries_.size());
    if (spec.opening == FileSpec::Opening::now) {
        const OpenMode mode = follows_links(spec.role) ? OpenMode::update : OpenMode::update_unfollowed;
        IoResult opened = files_.open(spec.path, mode, added->handle);
        if (!opened.ok())
            return ChangeResult::failure(next, Step::open, opened);
    }
    if (spec.opening == FileSpec::Opening::absent) {
        added->size_known = true;
        added->begin_size_known = true;
    }
    entries_.push_back(std::move(added));
    id = next;
    return ChangeResult::done();
}

void Transaction::protect(FileId file, std::uint64_t offset, std::span<const unsigned char> old_bytes)
{
    require({TransactionState::idle}, "protect()");
    if (begin_asked_)
        throw TransactionMisuse("transaction: protect() after a begin that failed");
    const Entry& e = entry(file);
    // Straight into the journal's first batch, once every file has its
    // record there: a board's worth of headers is copied once.
    if (old_bytes.empty() || !gather().ok() || !e.registered)
        return;
    journal_.keep_old_bytes(e.journal_id, offset, old_bytes.data(), old_bytes.size());
}

const ChangeResult& Transaction::gather()
{
    if (!gathering_) {
        gathering_ = true;
        registration_ = register_files();
    }
    return registration_;
}

// Every file's record in the journal: its size, identity and fingerprint,
// read now, after any earlier journal was dealt with.
ChangeResult Transaction::register_files()
{
    // Export files mostly share a directory or two: each is resolved once,
    // not once for every file in it.
    std::vector<std::pair<std::string, std::string>> real_directories;
    auto real_name = [&](const std::string& path, bool link) {
        // Named by where it really lies, so that the journal names a regular
        // file and no link that might point elsewhere by the time it is read.
        if (link)
            return absolute_path(path);
        const std::string directory = directory_of(path);
        auto known = std::find_if(real_directories.begin(), real_directories.end(),
                                  [&](const auto& d) { return d.first == directory; });
        if (known == real_directories.end()) {
            real_directories.emplace_back(directory, absolute_path(directory.empty() ? "." : directory));
            known = real_directories.end() - 1;
        }
        return join_path(known->second, path.substr(path.find_last_of('/') + 1));
    };
    // An export file within the board directory is named from it, so that
    // the journal of a board copied or moved names the copy's file.
    const std::string board = absolute_path(directory_.empty() ? "." : directory_) + "/";
    auto journal_name_of = [&](const std::string& real) {
        return real.compare(0, board.size(), board) == 0 ? real.substr(board.size()) : real;
    };
    for (FileId id = 0; id < entries_.size(); ++id) {
        Entry& e = *entries_[id];
        const FileSpec& spec = e.spec;
        IoResult added = IoResult::done();
        switch (spec.opening) {
        case FileSpec::Opening::absent:
            e.journal_id = journal_.file_count();
            journal_.add_absent_file(spec.journal_name, spec.role);
            e.registered = true;
            continue;
        case FileSpec::Opening::now:
            e.journal_id = journal_.file_count();
            added = journal_.add_file(spec.journal_name, spec.role, *e.handle);
            break;
        case FileSpec::Opening::at_first_write:
            if (spec.role == FileRole::export_file) {
                // Named by where it really lies; a link in its place is
                // judged by the file it leads to.
                PathStatus status = files_.link_status(spec.path);
                const bool link = status.symlink;
                if (link)
                    status = files_.status(spec.path);
                if (!status.exists)
                    return ChangeResult::failure(id, Step::journal, IoResult::failure(status.error));
                const std::string real =
                    e.spec.journal_name.empty() ? real_name(spec.path, link) : e.spec.journal_name;
                if (e.spec.journal_name.empty())
                    e.spec.journal_name = journal_name_of(real);
                e.journal_id = journal_.file_count();
                // An empty file has no bytes to take a fingerprint of: its
                // status says all, without opening it.
                std::unique_ptr<File> file;
                if (status.regular && status.size == 0) {
                    journal_.add_file_by_status(spec.journal_name, spec.role, status);
                    added = IoResult::done(0);
                } else if (files_.open(real, OpenMode::read_unfollowed, file).ok()) {
                    added = journal_.add_file(spec.journal_name, spec.role, *file);
                } else {
                    journal_.add_file_by_status(spec.journal_name, spec.role, status);
                    added = IoResult::done(status.size);
                }
            } else {
                std::unique_ptr<File> file;
                added = files_.open(spec.path, OpenMode::read_unfollowed, file);
                e.journal_id = journal_.file_count();
                if (added.ok())
                    added = journal_.add_file(spec.journal_name, spec.role, *file);
            }
            break;
        }
        if (!added.ok()) {
            // A file beside the mail that the journal cannot take is left
            // as it is: the transaction keeps its protection.
            if (!spec.best_effort)
                return ChangeResult::failure(id, Step::journal, added);
            e.excluded = added;
            continue;
        }
        e.registered = true;
        if (spec.has_image && added.value() != spec.image.size())
            return ChangeResult::changed_since_read(id, IoResult::failure(EAGAIN), spec.image.size(), added.value());
        e.begin_size_known = e.size_known = true;
        e.begin_size = e.size = added.value();
    }
    return ChangeResult::done();
}

ChangeResult Transaction::begin()
{
    require({TransactionState::idle}, "begin()");
    if (begin_asked_)
        throw TransactionMisuse("transaction: begin() after a begin that failed");
    begin_asked_ = true;
    const ChangeResult& registered = gather();
    if (!registered.ok())
        return registered;
    return write_first_batch();
}

ChangeResult Transaction::write_first_batch()
{
    IoResult made = journal_.begin();
    if (!made.ok()) {
        // Nothing was changed: a journal that could be removed is as good
        // as never made; one that stays ends the transaction.
        if (journal_.removal_failed())
            end_as(TransactionState::failed);
        return ChangeResult::failure(JOURNAL_ID, Step::journal, made);
    }
    journaled_ = true;
    state_ = TransactionState::open;
    check_state();
    return ChangeResult::done();
}

void Transaction::begin_without_journal()
{
    require({TransactionState::idle}, "begin_without_journal()");
    for (auto& e : entries_)
        if (!e->registered)
            e->begin_size_known = e->spec.opening == FileSpec::Opening::absent;
    state_ = TransactionState::open;
    check_state();
}

// ---------------------------------------------------------------- reading

IoResult Transaction::read(FileId file, void* buffer, std::size_t count)
{
    check_state();
    Entry& e = entry(file);
    if (ChangeResult flushed = flush_reached(file, UINT64_MAX); !flushed.ok())
        return flushed.io();
    return e.handle ? e.handle->read(buffer, count) : IoResult::failure(EBADF);
}

IoResult Transaction::read_at(FileId file, std::uint64_t offset, void* buffer, std::size_t count)
{
    check_state();
    Entry& e = entry(file);
    if (ChangeResult flushed = flush_reached(file, offset + count); !flushed.ok())
        return flushed.io();
    if (!e.handle)
        return IoResult::failure(EBADF);
    IoResult got = e.handle->read_at(offset, buffer, count);
    if (got.ok() || got.status() == IoStatus::short_count)
        overlay_deferred(e, offset, static_cast<unsigned char*>(buffer), static_cast<std::size_t>(got.value()));
    return got;
}

IoResult Transaction::seek_end(FileId file)
{
    check_state();
    Entry& e = entry(file);
    if (ChangeResult flushed = flush_reached(file, UINT64_MAX); !flushed.ok())
        return flushed.io();
    return e.handle ? e.handle->seek_end() : IoResult::failure(EBADF);
}

IoResult Transaction::tell(FileId file)
{
    check_state();
    Entry& e = entry(file);
    if (ChangeResult flushed = flush_reached(file, UINT64_MAX); !flushed.ok())
        return flushed.io();
    return e.handle ? e.handle->tell() : IoResult::failure(EBADF);
}

LockOutcome Transaction::take_lock(BaseLock& lock, FileId file, LockKind kind, std::chrono::milliseconds wait,
                                   const StopRequest* stop, const BaseLock::Notes& notes)
{
    Entry& e = entry(file);
    if (!e.handle)
        throw TransactionMisuse("transaction: take_lock() on a file that is not open");
    return lock.take(*e.handle, kind, wait, stop, notes);
}

// ---------------------------------------------------------------- changes

ChangeResult Transaction::ensure_open(FileId file)
{
    Entry& e = entry(file);
    if (!e.excluded.ok())
        return ChangeResult::failure(file, Step::journal, e.excluded);
    if (e.handle)
        return ChangeResult::done();
    IoResult opened = IoResult::done();
    if (e.spec.opening == FileSpec::Opening::absent) {
        opened = files_.create(e.spec.path, e.handle, Sharing::as_umask_allows);
        if (opened.ok()) {
            e.created = true;
            changed_ = true;
            e.size_known = true;
            e.size = 0;
            if (in_savepoint_) {
                savepoint_.push_back({SavepointEntry::Kind::create, file, 0, {}});
                e.grown_in_savepoint = true;
            }
        }
    } else {
        opened = files_.open(e.spec.path, e.appends_only() ? OpenMode::append : OpenMode::update_unfollowed, e.handle);
    }
    if (!opened.ok()) {
        e.handle.reset();
        return ChangeResult::failure(file, Step::open, opened);
    }
    return ChangeResult::done();
}

ChangeResult Transaction::open_handle(FileId file)
{
    require({TransactionState::open, TransactionState::changing}, "open_handle()");
    if (entry(file).spec.opening != FileSpec::Opening::at_first_write)
        throw TransactionMisuse("transaction: open_handle() of a file that is not opened when first changed");
    return ensure_open(file);
}

ChangeResult Transaction::close_handle(FileId file)
{
    require({TransactionState::open, TransactionState::changing}, "close_handle()");
    Entry& e = entry(file);
    if (e.spec.opening != FileSpec::Opening::at_first_write)
        throw TransactionMisuse("transaction: close_handle() of a file that is not opened when first changed");
    if (!e.handle)
        return ChangeResult::done();
    ChangeResult flushed = flush_entry(file);
    IoResult closed = e.handle->close();
    e.handle.reset();
    if (!flushed.ok())
        return flushed;
    if (!closed.ok())
        return ChangeResult::failure(file, Step::close, closed);
    return ChangeResult::done();
}

ChangeResult Transaction::check_handle(FileId file)
{
    require({TransactionState::open, TransactionState::changing}, "check_handle()");
    Entry& e = entry(file);
    if (e.spec.opening != FileSpec::Opening::at_first_write)
        throw TransactionMisuse("transaction: check_handle() of a file that is not opened when first changed");
    if (!e.handle || !e.handle->is_open())
        return ChangeResult::done();
    // One look at the path costs less than opening it again, and tells the
    // same: a file moved, removed or replaced is no longer what it leads to.
    const FileIdentity held = e.handle->identity();
    const PathStatus now = files_.status(e.spec.path);
    if (held != FileIdentity{} && now.exists && now.identity == held)
        return ChangeResult::done();
    // What was gathered belongs to the file it was gathered for.
    ChangeResult flushed = flush_entry(file);
    IoResult closed = e.handle->close();
    e.handle.reset();
    if (!flushed.ok())
        return flushed;
    if (!closed.ok())
        return ChangeResult::failure(file, Step::close, closed);
    return ChangeResult::done();
}

std::size_t Transaction::gathered(FileId file) const
{
    const Entry& e = entry(file);
    return e.gathered.size() + e.deferred_bytes;
}

ChangeResult Transaction::flush(FileId file)
{
    require({TransactionState::open, TransactionState::changing}, "flush()");
    return flush_entry(file);
}

ChangeResult Transaction::flush_appends(FileId file)
{
    require({TransactionState::open, TransactionState::changing}, "flush_appends()");
    return flush_entry(file, true);
}

ChangeResult Transaction::flush_entry(FileId file, bool appends_alone)
{
    Entry& e = entry(file);
    if (!e.pending())
        return ChangeResult::done();
    const bool open = e.handle && e.handle->is_open();
    if (!e.gathered.empty()) {
        IoResult written = IoResult::failure(EBADF);
        if (open)
            written = e.appends_only() ? e.handle->write(e.gathered.data(), e.gathered.size())
                                       : e.handle->write_at(e.gathered_at, e.gathered.data(), e.gathered.size());
        e.gathered.clear();
        if (!written.ok()) {
            // What the file holds from there on is not known, and may lack
            // what earlier savepoints gathered.
            e.lost = true;
            e.lost_from = e.gathered_at;
            e.lost_by = written;
            e.size_known = false;
            if (!e.deferred.empty())
                e.rewrites_lost = true;
            e.deferred.clear();
            e.deferred_bytes = 0;
            return ChangeResult::failure(file, Step::write, written);
        }
    }
    while (!appends_alone && !e.deferred.empty()) {
        // Rewrites a few records apart go out as one write, the bytes
        // between them read just before and written back as they were.
        auto first = e.deferred.begin();
        auto last = std::next(first);
        std::uint64_t end = first->first + first->second.size();
        const std::uint64_t gap = files_.writes_are_system_calls() ? REWRITE_GAP : 0;
        while (last != e.deferred.end() && last->first - end <= gap &&
               last->first + last->second.size() - first->first <= WRITE_BUFFER_SIZE) {
            end = last->first + last->second.size();
            ++last;
        }
        IoResult written = IoResult::failure(EBADF);
        if (open && std::next(first) == last) {
            written = e.handle->write_at(first->first, first->second.data(), first->second.size());
        } else if (open) {
            write_buffer_.resize(static_cast<std::size_t>(end - first->first));
            written = e.handle->read_at(first->first, write_buffer_.data(), write_buffer_.size());
            if (written.ok()) {
                for (auto range = first; range != last; ++range)
                    std::memcpy(write_buffer_.data() + (range->first - first->first), range->second.data(),
                                range->second.size());
                written = e.handle->write_at(first->first, write_buffer_.data(), write_buffer_.size());
            } else {
                // Then each goes out alone.
                last = std::next(first);
                written = e.handle->write_at(first->first, first->second.data(), first->second.size());
            }
        }
        if (!written.ok()) {
            e.rewrites_lost = true;
            e.lost_by = written;
            e.deferred.clear();
            e.deferred_bytes = 0;
            return ChangeResult::failure(file, Step::write, written);
        }
        for (auto range = first; range != last; ++range)
            e.deferred_bytes -= range->second.size();
        e.deferred.erase(first, last);
    }
    return ChangeResult::done();
}

ChangeResult Transaction::flush_reached(FileId file, std::uint64_t end)
{
    const Entry& e = entry(file);
    // Reads see deferred rewrites without them being written; every other
    // step that reaches the file's end writes them first.
    const bool reaches_gathered = !e.gathered.empty() && end > e.gathered_at;
    if (!reaches_gathered && !(end == UINT64_MAX && !e.deferred.empty()))
        return ChangeResult::done();
    return flush_entry(file);
}

void Transaction::drop_gathered() noexcept
{
    for (auto& e : entries_) {
        e->gathered.clear();
        e->deferred.clear();
        e->deferred_bytes = 0;
    }
}


File* Transaction::handle_for(Entry& e, std::unique_ptr<File>& temporary, IoResult& opened)
{
    opened = IoResult::done();
    if (e.handle && e.handle->is_open())
        return e.handle.get();
    if (!e.registered && e.spec.opening == FileSpec::Opening::absent && !e.created)
        return nullptr;
    opened = files_.open(e.spec.path, e.appends_only() ? OpenMode::write : OpenMode::update_unfollowed, temporary);
    return opened.ok() ? temporary.get() : nullptr;
}

ChangeResult Transaction::ensure_size(FileId file)
{
    Entry& e = entry(file);
    if (e.size_known)
        return ChangeResult::done();
    IoResult size = e.handle->seek_end();
    if (!size.ok())
        return ChangeResult::failure(file, Step::size, size);
    e.size_known = true;
    e.size = size.value();
    if (!e.begin_size_known) {
        // Unjournaled: what stood there when the transaction first looked.
        e.begin_size_known = true;
        e.begin_size = e.size;
    }
    return ChangeResult::done();
}

// The old bytes from `from` to `to` (within the file) of the file `change`
// changes, as it holds them before the change set: the caller's, the
// image's, or read now.
ChangeResult Transaction::old_bytes_of(const Change& change, std::uint64_t from, std::uint64_t to,
                                       std::vector<unsigned char>& out)
{
    const Entry& e = entry(change.file);
    const std::uint64_t count = to - from;
    out.clear();
    if (change.kind == Change::Kind::write && from >= change.offset &&
        to - change.offset <= change.old_bytes.size()) {
        auto part = part_of(change.old_bytes, from - change.offset, count);
        out.assign(part.begin(), part.end());
        return ChangeResult::done();
    }
    if (change.kind == Change::Kind::cut && from == change.offset && change.old_bytes.size() >= count) {
        auto part = part_of(change.old_bytes, 0, count);
        out.assign(part.begin(), part.end());
        return ChangeResult::done();
    }
    if (e.spec.has_image && !e.written && to <= e.spec.image.size()) {
        auto part = part_of(e.spec.image, from, count);
        out.assign(part.begin(), part.end());
        return ChangeResult::done();
    }
    out.resize(static_cast<std::size_t>(count));
    // What is still gathered is taken from there, the rest read.
    std::uint64_t read_to = to;
    if (!e.gathered.empty() && to > e.gathered_at) {
        read_to = std::max(from, e.gathered_at);
        const std::uint64_t gathered_to = std::min<std::uint64_t>(to, e.gathered_at + e.gathered.size());
        if (read_to < gathered_to)
            std::memcpy(out.data() + (read_to - from), e.gathered.data() + (read_to - e.gathered_at),
                        static_cast<std::size_t>(gathered_to - read_to));
        if (read_to == from)
            return ChangeResult::done();
    }
    IoResult got = e.handle->read_at(from, out.data(), static_cast<std::size_t>(read_to - from));
    if (got.ok() || got.status() == IoStatus::short_count)
        overlay_deferred(e, from, out.data(), static_cast<std::size_t>(got.value()));
    if (got.status() == IoStatus::short_count && read_to == to) {
        out.resize(static_cast<std::size_t>(got.value()));
        return ChangeResult::done();
    }
    if (got.status() == IoStatus::short_count)
        return ChangeResult::failure(change.file, Step::read, IoResult::failure(EIO));
    if (!got.ok())
        return ChangeResult::failure(change.file, Step::read, got);
    return ChangeResult::done();
}

// Where in a file a change reaches bytes that stood there before it: from
// the returned first to the second, clipped to `size`.
static std::pair<std::uint64_t, std::uint64_t> reach(const Change& change, std::uint64_t size)
{
    std::uint64_t from = change.offset, to = change.offset;
    if (change.kind == Change::Kind::write)
        to = change.offset + change.bytes.size();
    else if (change.kind == Change::Kind::cut)
        to = size;
    to = std::min(to, size);
    return {from, std::max(from, to)};
}

// In idle: what the changes overwrite or cut away of the files as they are
// at begin goes into the journal's first batch, each byte once.
ChangeResult Transaction::protect_changes_first(std::span<const Change> changes)
{
    std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> ranges(entries_.size());
    for (const Change& change : changes) {
        Entry& e = entry(change.file);
        if (!e.registered || change.kind == Change::Kind::append)
            continue;
        auto [from, to] = reach(change, e.begin_size);
        if (from < to)
            ranges[change.file].emplace_back(from, to);
    }
    for (FileId id = 0; id < entries_.size(); ++id) {
        Entry& e = *entries_[id];
        auto& kept = ranges[id];
        std::sort(kept.begin(), kept.end());
        if (!kept.empty() && !e.spec.has_image) {
            ChangeResult opened = ensure_open(id);
            if (!opened.ok())
                return opened;
        }
        for (std::size_t r = 0; r < kept.size();) {
            std::uint64_t from = kept[r].first, to = kept[r].second;
            for (++r; r < kept.size() && kept[r].first <= to; ++r)
                to = std::max(to, kept[r].second);
            if (e.spec.has_image) {
                // Straight from the caller's image, a piece at a time, never
                // copied whole.
                journal_.keep_old_bytes_held(e.journal_id, from, e.spec.image.data() + from,
                                             static_cast<std::size_t>(to - from));
                continue;
            }
            std::vector<unsigned char> old(static_cast<std::size_t>(to - from));
            IoResult got = e.handle->read_at(from, old.data(), old.size());
            if (!got.ok())
                return ChangeResult::failure(id, Step::read,
                                             got.status() == IoStatus::short_count ? IoResult::failure(EIO) : got);
            journal_.keep_old_bytes(e.journal_id, from, old.data(), old.size());
        }
    }
    return ChangeResult::done();
}

// After begin: old bytes the journal does not hold yet go into a batch of
// their own, synced before the first of the changes is made.
// Where in a file a change reaches bytes that the journal must hold: within
// the file's size at begin, not yet covered. Empty for most changes.
std::pair<std::uint64_t, std::uint64_t> Transaction::uncovered(const Change& change) const
{
    const Entry& e = *entries_[change.file];
    if (!e.registered || change.kind == Change::Kind::append || !e.begin_size_known)
        return {0, 0};
    auto [from, to] = reach(change, e.begin_size);
    if (from >= to || journal_.covers(e.journal_id, from, static_cast<std::size_t>(to - from)))
        return {0, 0};
    return {from, to};
}

ChangeResult Transaction::journal_uncovered(std::span<const Change> changes)
{
    std::vector<Journal::OldBytes> batch;
    // Allocated only for a change the journal does not cover yet, which
    // most are not: appends, and records the plan protected.
    std::vector<std::vector<unsigned char>> storage;
    for (const Change& change : changes) {
        const Entry& e = *entries_[change.file];
        auto [from, to] = uncovered(change);
        if (from >= to)
            continue;
        if (storage.empty())
            storage.reserve(changes.size());
        storage.emplace_back();
        ChangeResult got = old_bytes_of(change, from, to, storage.back());
        if (!got.ok())
            return got;
        if (!storage.back().empty())
            batch.push_back({e.journal_id, from, storage.back().data(), storage.back().size()});
    }
    if (batch.empty())
        return ChangeResult::done();
    IoResult added = journal_.add_batch(batch);
    if (!added.ok())
        return ChangeResult::failure(JOURNAL_ID, Step::journal, added);
    return ChangeResult::done();
}

ChangeResult Transaction::note_rewrite(const Change& change, std::uint64_t from, std::uint64_t to)
{
    SavepointEntry rewrite{SavepointEntry::Kind::rewrite, change.file, from, {}};
    ChangeResult got = old_bytes_of(change, from, to, rewrite.old_bytes);
    if (!got.ok())
        return got;
    savepoint_.push_back(std::move(rewrite));
    return ChangeResult::done();
}

ChangeResult Transaction::note_for_savepoint(const Change& change)
{
    Entry& e = entry(change.file);
    ChangeResult sized = ensure_size(change.file);
    if (!sized.ok())
        return sized;
    const bool grown_before = e.grown_in_savepoint;
    auto note_growth = [&] {
        savepoint_.push_back({SavepointEntry::Kind::grow, change.file, e.size, {}});
        e.grown_in_savepoint = true;
    };
    if (change.kind == Change::Kind::append) {
        if (!grown_before)
            note_growth();
        return ChangeResult::done();
    }
    auto [from, to] = reach(change, e.size);
    if (from < to) {
        ChangeResult noted = note_rewrite(change, from, to);
        if (!noted.ok())
            return noted;
    }
    const bool grows = change.kind == Change::Kind::write && change.offset + change.bytes.size() > e.size;
    if ((grows || change.kind == Change::Kind::cut) && !grown_before)
        note_growth();
    return ChangeResult::done();
}

ChangeResult Transaction::defer(FileId file, std::span<const Change> rewrites)
{
    Entry& e = entry(file);
    for (const Change& change : rewrites)
        defer_rewrite(e, change.offset, change.bytes.data(), change.bytes.size());
    // Past its bound what waits goes out, the appends first.
    return e.deferred_bytes > e.spec.gather_limit ? flush_entry(file) : ChangeResult::done();
}

ChangeResult Transaction::write_run(FileId file, std::uint64_t offset, std::span<const Change> run)
{
    Entry& e = entry(file);
    e.written = true;
    changed_ = true;
    if (e.spec.gather_limit > 0 && e.handle && e.size_known) {
        std::size_t total = 0;
        for (const Change& change : run)
            total += change.bytes.size();
        // Within what is gathered: changed there.
        if (!e.gathered.empty() && offset >= e.gathered_at && offset + total <= e.gathered_at + e.gathered.size()) {
            std::uint64_t at = offset;
            for (const Change& change : run) {
                std::copy(change.bytes.begin(), change.bytes.end(),
                          e.gathered.begin() + static_cast<std::ptrdiff_t>(at - e.gathered_at));
                at += change.bytes.size();
            }
            return ChangeResult::done();
        }
        const bool at_end = offset == e.size;
        // A write that takes the file past the process's size limit fails
        // there: it is made at once, so that its failure is the step's that
        // asked for it, as it would be without gathering.
        const bool past_limit = offset + total > files_.file_size_limit();
        // A rewrite of bytes the file holds waits for the appends.
        if (!past_limit && offset + total <= (e.gathered.empty() ? e.size : e.gathered_at)) {
            return defer(file, run);
        }
        // What is gathered goes out first where this run reaches it or
        // would take it past its bound.
        if (!e.gathered.empty() &&
            (at_end ? past_limit || e.gathered.size() + total > e.spec.gather_limit : offset + total > e.gathered_at)) {
            ChangeResult flushed = flush_entry(file);
            if (!flushed.ok())
                return flushed;
        }
        if (at_end && !past_limit && total <= e.spec.gather_limit) {
            if (e.gathered.empty())
                e.gathered_at = offset;
            for (const Change& change : run)
                e.gathered.insert(e.gathered.end(), change.bytes.begin(), change.bytes.end());
            e.size += total;
            return ChangeResult::done();
        }
    }
    auto put = [&](std::uint64_t at, const unsigned char* bytes, std::size_t count) {
        return e.appends_only() ? e.handle->write(bytes, count) : e.handle->write_at(at, bytes, count);
    };
    std::uint64_t at = offset;
    IoResult written = IoResult::done();
    if (run.size() == 1) {
        written = put(at, run.front().bytes.data(), run.front().bytes.size());
        at += run.front().bytes.size();
    } else {
        write_buffer_.resize(WRITE_BUFFER_SIZE);
        std::size_t pending = 0;
        std::uint64_t pending_at = at;
        for (const Change& change : run) {
            std::span<const unsigned char> bytes = change.bytes;
            while (!bytes.empty() && written.ok()) {
                const std::size_t count = std::min(bytes.size(), WRITE_BUFFER_SIZE - pending);
                std::memcpy(write_buffer_.data() + pending, bytes.data(), count);
                pending += count;
                bytes = bytes.subspan(count);
                if (pending == WRITE_BUFFER_SIZE) {
                    written = put(pending_at, write_buffer_.data(), pending);
                    pending_at += pending;
                    pending = 0;
                }
            }
        }
        if (written.ok() && pending > 0) {
            written = put(pending_at, write_buffer_.data(), pending);
            pending_at += pending;
        }
        at = pending_at;
    }
    if (!written.ok()) {
        // What the file holds now is not known: asked again when needed.
        e.size_known = false;
        return ChangeResult::failure(file, Step::write, written);
    }
    e.size = std::max(e.size, at);
    return ChangeResult::done();
}

ChangeResult Transaction::make(std::span<const Change> changes)
{
    state_ = TransactionState::changing;
    for (std::size_t c = 0; c < changes.size();) {
        const Change& change = changes[c];
        Entry& e = entry(change.file);
        if (change.kind == Change::Kind::cut) {
            // A run of cuts of one file, each to a smaller size, leaves the
            // file as its last does.
            std::size_t last = c;
            while (last + 1 < changes.size() && changes[last + 1].kind == Change::Kind::cut &&
                   changes[last + 1].file == change.file && changes[last + 1].offset <= changes[last].offset)
                ++last;
            e.written = true;
            changed_ = true;
            if (ChangeResult flushed = flush_reached(change.file, UINT64_MAX); !flushed.ok())
                return flushed;
            IoResult cut = e.handle->truncate(changes[last].offset);
            if (!cut.ok()) {
                e.size_known = false;
                return ChangeResult::failure(change.file, Step::cut, cut);
            }
            e.size = changes[last].offset;
            e.size_known = true;
            c = last + 1;
            continue;
        }
        if (change.bytes.empty()) {
            ++c;
            continue;
        }
        // A run of writes (or appends) that follow one another in one file.
        std::uint64_t offset = change.kind == Change::Kind::append ? e.size : change.offset;
        std::uint64_t end = offset + change.bytes.size();
        std::size_t next = c + 1;
        for (; next < changes.size(); ++next) {
            const Change& more = changes[next];
            if (more.file != change.file || more.kind != change.kind || more.bytes.empty() ||
                (more.kind == Change::Kind::write && more.offset != end))
                break;
            end += more.bytes.size();
        }
        ChangeResult written = write_run(change.file, offset, changes.subspan(c, next - c));
        if (!written.ok())
            return written;
        c = next;
    }
    return ChangeResult::done();
}

ChangeResult Transaction::begin_with(std::span<const Change> changes)
{
    if (begin_asked_)
        throw TransactionMisuse("transaction: apply() after a begin that failed");
    begin_asked_ = true;
    const ChangeResult& registered = gather();
    if (!registered.ok())
        return registered;
    ChangeResult kept = protect_changes_first(changes);
    if (!kept.ok())
        return kept;
    return write_first_batch();
}

// One write of a file that is open, the run's most common change (a record
// rewritten or appended, a buffer of text blocks): the steps of apply()
// without its loops, so that the forwarder's path per message stays small.
// Gives false, having done nothing, where the whole of apply() is needed.
bool Transaction::apply_one_write(const Change& change, ChangeResult& result)
{
    Entry& e = entry(change.file);
    if (change.kind != Change::Kind::write || change.bytes.empty() || !e.handle || !e.size_known ||
        e.appends_only() || !e.excluded.ok())
        return false;
    // A write at the end of a gathering file, or among its gathered bytes.
    if (e.spec.gather_limit > 0 &&
        (change.offset + change.bytes.size() > e.size || (!e.gathered.empty() && change.offset + change.bytes.size() > e.gathered_at)))
        return false;
    if (journaled_) {
        const auto [from, to] = uncovered(change);
        if (from < to)
            return false;
    }
    if (in_savepoint_) {
        ChangeResult noted = note_for_savepoint(change);
        if (!noted.ok()) {
            result = noted;
            return true;
        }
    }
    state_ = TransactionState::changing;
    e.written = true;
    changed_ = true;
    // Past the process's size limit a write fails even in place: it is
    // made at once, as every such write is.
    if (e.spec.gather_limit > 0 && change.offset + change.bytes.size() <= files_.file_size_limit()) {
        result = defer(change.file, std::span<const Change>(&change, 1));
        return true;
    }
    IoResult written = e.handle->write_at(change.offset, change.bytes.data(), change.bytes.size());
    if (!written.ok()) {
        e.size_known = false;
        result = ChangeResult::failure(change.file, Step::write, written);
        return true;
    }
    e.size = std::max<std::uint64_t>(e.size, change.offset + change.bytes.size());
    result = ChangeResult::done();
    return true;
}

ChangeResult Transaction::apply(std::span<const Change> changes)
{
    require({TransactionState::idle, TransactionState::open, TransactionState::changing}, "apply()");
    if (changes.size() == 1 && state_ != TransactionState::idle) {
        ChangeResult result = ChangeResult::done();
        if (apply_one_write(changes.front(), result))
            return result;
    }
    return apply_changes(changes);
}

ChangeResult Transaction::apply_changes(std::span<const Change> changes)
{
    // A change of a file that was never taken is refused before anything
    // is gathered for the journal, so that the transaction stays as it was.
    for (const Change& change : changes)
        (void)entry(change.file);
    // From idle, the first batch holds all that the changes overwrite.
    const bool first_batch = state_ == TransactionState::idle;
    if (first_batch) {
        ChangeResult begun = begin_with(changes);
        if (!begun.ok())
            return begun;
    }
    for (const Change& change : changes) {
        if (change.kind == Change::Kind::write && change.bytes.empty())
            continue;
        ChangeResult opened = ensure_open(change.file);
        if (!opened.ok())
            return opened;
        if (change.kind == Change::Kind::append) {
            ChangeResult sized = ensure_size(change.file);
            if (!sized.ok())
                return sized;
        }
    }
    if (journaled_ && !first_batch &&
        std::any_of(changes.begin(), changes.end(), [&](const Change& c) {
            const auto [from, to] = uncovered(c);
            return from < to;
        })) {
        ChangeResult journaled = journal_uncovered(changes);
        if (!journaled.ok())
            return journaled;
    }
    if (in_savepoint_)
        for (const Change& change : changes) {
            ChangeResult noted = note_for_savepoint(change);
            if (!noted.ok())
                return noted;
        }
    return make(changes);
}

void Transaction::hold(FileId file)
{
    require({TransactionState::open, TransactionState::changing}, "hold()");
    (void)entry(file);
    if (std::find(held_.begin(), held_.end(), file) == held_.end())
        held_.push_back(file);
}

void Transaction::release(FileId file)
{
    check_state();
    std::erase(held_, file);
}

// ---------------------------------------------------------------- savepoint

void Transaction::begin_savepoint()
{
    require({TransactionState::open, TransactionState::changing}, "begin_savepoint()");
    if (in_savepoint_)
        throw TransactionMisuse("transaction: begin_savepoint() inside a savepoint");
    in_savepoint_ = true;
}

void Transaction::release_savepoint()
{
    check_state();
    if (!in_savepoint_)
        throw TransactionMisuse("transaction: release_savepoint() outside a savepoint");
    in_savepoint_ = false;
    for (const SavepointEntry& undo : savepoint_)
        entries_[undo.file]->grown_in_savepoint = false;
    savepoint_.clear();
}

SavepointRollback Transaction::roll_back_savepoint() noexcept
{
    SavepointRollback result;
    if (!in_savepoint_)
        return result;
    // In-place rewrites first, the newest undone first, then the files
    // grown cut back and the files made removed.
    for (auto it = savepoint_.rbegin(); it != savepoint_.rend(); ++it) {
        if (it->kind != SavepointEntry::Kind::rewrite)
            continue;
        Entry& e = *entries_[it->file];
        // The part among the gathered bytes is put back there.
        std::size_t below = it->old_bytes.size();
        if (!e.gathered.empty() && it->offset + below > e.gathered_at) {
            const std::uint64_t from = std::max(it->offset, e.gathered_at);
            const std::uint64_t to = std::min<std::uint64_t>(it->offset + below, e.gathered_at + e.gathered.size());
            if (from < to)
                std::memcpy(e.gathered.data() + (from - e.gathered_at), it->old_bytes.data() + (from - it->offset),
                            static_cast<std::size_t>(to - from));
            below = static_cast<std::size_t>(from - it->offset);
            if (below == 0) {
                result.restored.push_back({it->file, it->offset, it->old_bytes.size()});
                continue;
            }
        }
        // A rewrite still deferred gets its old bytes back there; the file
        // then already holds them, and is left as it is.
        meet_deferred(e, it->offset, below, [&](unsigned char* held, std::size_t at, std::size_t n) {
            std::memcpy(held, it->old_bytes.data() + at, n);
        });
        std::unique_ptr<File> temporary;
        IoResult opened = IoResult::done();
        File* file = handle_for(e, temporary, opened);
        if (file == nullptr) {
            if (!opened.ok())
                result.failures.push_back(about_file(e.spec.path, opened.reason()));
            continue;
        }
        bool changed = false;
        IoResult restored = restore_bytes(*file, it->offset, it->old_bytes.data(), below, changed);
        e.written = e.written || changed;
        if (changed)
            result.restored.push_back({it->file, it->offset, it->old_bytes.size()});
        if (!restored.ok())
            result.failures.push_back(about_file(e.spec.path, restored.reason()));
    }
    for (const SavepointEntry& undo : savepoint_) {
        Entry& e = *entries_[undo.file];
        if (undo.kind == SavepointEntry::Kind::grow) {
            // Grown within what is still gathered: nothing of it was written.
            if (!e.gathered.empty() && undo.offset >= e.gathered_at) {
                if (undo.offset < e.gathered_at + e.gathered.size())
                    e.gathered.resize(static_cast<std::size_t>(undo.offset - e.gathered_at));
                e.size = undo.offset;
                e.size_known = true;
                result.restored.push_back({undo.file, undo.offset, 0});
                continue;
            }
            e.gathered.clear();
            std::uint64_t cut_to = undo.offset;
            if (e.lost && e.lost_from < undo.offset) {
                // Bytes from before the savepoint went down with a gathered
                // write that failed: only the journal brings them back.
                result.failures.push_back(
                    about_file(e.spec.path, "what was written of it before this step was lost with a write that failed"));
                cut_to = e.lost_from;
            }
            e.lost = false;
            std::unique_ptr<File> temporary;
            IoResult opened = IoResult::done();
            File* file = handle_for(e, temporary, opened);
            if (file == nullptr) {
                if (!opened.ok())
                    result.failures.push_back(about_file(e.spec.path, opened.reason()));
                continue;
            }
            trim_deferred(e, cut_to);
            IoResult cut = file->truncate(cut_to);
            if (cut.ok() && temporary)
                cut = temporary->close();
            e.written = true;
            e.size_known = cut.ok();
            e.size = cut_to;
            result.restored.push_back({undo.file, cut_to, 0});
            if (!cut.ok())
                result.failures.push_back(about_file(e.spec.path, cut.reason()));
        } else if (undo.kind == SavepointEntry::Kind::create && e.created) {
            e.gathered.clear();
            if (e.handle)
                (void)e.handle->close();
            e.handle.reset();
            IoResult removed = files_.remove(e.spec.path);
            if (removed.ok() || removed.error() == ENOENT) {
                e.created = false;
                e.written = false;
                e.size = 0;
            } else {
                result.failures.push_back(about_file(e.spec.path, removed.reason()));
            }
        }
    }
    for (const auto& e : entries_)
        if (e->rewrites_lost)
            result.failures.push_back(
                about_file(e->spec.path, "what was rewritten of it before this step was lost with a write that failed"));
    in_savepoint_ = false;
    for (const SavepointEntry& undo : savepoint_)
        entries_[undo.file]->grown_in_savepoint = false;
    savepoint_.clear();
    return result;
}

// ---------------------------------------------------------------- end

CommitResult Transaction::commit(Closing closing)
{
    require({TransactionState::open, TransactionState::changing}, "commit()");
    if (in_savepoint_)
        throw TransactionMisuse("transaction: commit() inside a savepoint");
    if (!held_.empty())
        throw TransactionMisuse("transaction: commit() while " + entry(held_.front()).spec.path +
                                " has changes held in memory that were never written");
    CommitResult result;
    auto failed = [&](const Entry& e, ChangeResult failure) {
        (e.spec.best_effort ? result.notes : result.failures).push_back(std::move(failure));
    };
    for (FileId id = 0; id < entries_.size(); ++id) {
        Entry& e = *entries_[id];
        const bool closes = e.spec.opening != FileSpec::Opening::now || closing == Closing::close_all;
        // Bytes of earlier steps went down with a gathered write that
        // failed: what the file holds would lead nowhere, and only the
        // journal can put it back.
        if (e.lost || e.rewrites_lost) {
            failed(e, ChangeResult::failure(id, Step::write, e.lost_by));
            continue;
        }
        if (e.pending()) {
            ChangeResult flushed = flush_entry(id);
            if (!flushed.ok()) {
                failed(e, flushed);
                continue;
            }
        }
        if (e.written) {
            // A file its writer closed between its steps is opened again to
            // be synced.
            if (!e.handle || !e.handle->is_open()) {
                e.handle.reset();
                IoResult opened = files_.open(
                    e.spec.path, e.appends_only() ? OpenMode::append : OpenMode::update_unfollowed, e.handle);
                if (!opened.ok()) {
                    e.handle.reset();
                    failed(e, ChangeResult::failure(id, Step::open, opened));
                    continue;
                }
            }
            IoResult synced = e.handle->sync();
            if (!synced.ok()) {
                failed(e, ChangeResult::failure(id, Step::sync, synced));
                continue;
            }
        }
        // A file opened for the transaction alone is done with.
        if (closes && e.handle) {
            IoResult closed = e.handle->close();
            e.handle.reset();
            if (!closed.ok() && e.written)
                failed(e, ChangeResult::failure(id, Step::close, closed));
        }
    }
    // Directory entries: of the files made, and of the files whose entry
    // may be new. The journal's own directory was synced when the journal
    // was made, after any such file.
    std::vector<std::pair<std::string, bool>> directories;  // and whether only for best-effort files
    for (FileId id = 0; id < entries_.size(); ++id) {
        const Entry& e = *entries_[id];
        if (!(e.created || (e.written && e.spec.sync_directory)))
            continue;
        const std::string directory = directory_of(e.spec.path);
        if (!e.created && journaled_ && directory == directory_)
            continue;
        auto known = std::find_if(directories.begin(), directories.end(),
                                  [&](const auto& d) { return d.first == directory; });
        if (known != directories.end()) {
            known->second = known->second && e.spec.best_effort;
            continue;
        }
        directories.emplace_back(directory, e.spec.best_effort);
        IoResult synced = files_.sync_directory(directory);
        if (!synced.ok())
            failed(e, ChangeResult::failure(id, Step::sync_directory, synced));
    }
    // Only what reached the disk may be committed: after a failed sync the
    // journal stays for a rollback.
    if (result.failures.empty() && journaled_) {
        IoResult finished = journal_.finish();
        if (!finished.ok())
            result.failures.push_back(ChangeResult::failure(JOURNAL_ID, Step::remove, finished));
    }
    if (result.failures.empty()) {
        journaled_ = false;
        end_as(TransactionState::committed);
        check_state();
        return result;
    }
    // What could not be made durable is taken back whole, or left to the
    // next transaction by its journal.
    result.rollback_failures = roll_back();
    return result;
}

StepFailures Transaction::roll_back() noexcept
{
    StepFailures failures;
    if (state_ == TransactionState::committed || state_ == TransactionState::rolled_back ||
        state_ == TransactionState::failed)
        return failures;
    const bool changed = changed_;
    // The journal puts every file back as it was: nothing gathered is wanted.
    drop_gathered();
    if (journaled_ && journal_.sealed()) {
        failures = journal_.roll_back();
        if (failures.empty()) {
            IoResult finished = journal_.finish();
            if (!finished.ok())
                failures.push_back(about_file(journal_.path(), finished.reason()));
        }
        if (!failures.empty())
            journal_.abandon();
        journaled_ = false;
        end_as(failures.empty() ? TransactionState::rolled_back : TransactionState::failed);
        return failures;
    }
    end_as(changed ? TransactionState::failed : TransactionState::rolled_back);
    return failures;
}

std::vector<ChangeResult> Transaction::close()
{
    require({TransactionState::idle, TransactionState::committed, TransactionState::rolled_back,
             TransactionState::failed},
            "close()");
    std::vector<ChangeResult> failures;
    drop_gathered();
    for (FileId id = 0; id < entries_.size(); ++id) {
        Entry& e = *entries_[id];
        if (!e.handle)
            continue;
        IoResult closed = e.handle->close();
        e.handle.reset();
        if (!closed.ok())
            failures.push_back(ChangeResult::failure(id, Step::close, closed));
    }
    return failures;
}

void Transaction::close_quietly() noexcept
{
    drop_gathered();
    for (auto& e : entries_)
        if (e->handle) {
            (void)e->handle->close();
            e->handle.reset();
        }
    if (journal_.active())
        journal_.abandon();
}

}  // namespace veldorin
