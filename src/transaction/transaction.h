// The one way the programs change a board directory's files: a transaction,
// in the manner of a database pager. It owns the handles of the files it
// changes and their rollback journal; every write, cut and creation goes
// through apply(), which journals what a change overwrites before it is
// made. veldorin, veldorin-repair and veldorin-pack all change the base
// through it, and only through it.
//
// States (state()), and the steps that move between them:
//
//   idle ──begin()/begin_without_journal()──> open ──apply()──> changing
//    │ └──apply(): begins first, its changes in the first batch ──┘   │
//    │                                                                 │
//    └────────── roll_back() ───────┐         open/changing ──commit()──> committed
//                                   v                        └──roll_back()──> rolled_back | failed
//                          rolled_back | failed
//
// - idle: files are opened (or named, to be opened when first written);
//   nothing is journaled or changed. A journal left by an earlier
//   transaction is judged and dealt with here (recover()), before the files
//   are read. Old bytes to protect are gathered (protect()).
// - open: the journal is on disk, sealed and synced, with every file's size
//   and fingerprint and the old bytes gathered; or the transaction goes on
//   without one, which only a caller that can say so to the sysop asks for.
//   Nothing has been changed yet.
// - changing: some file was changed. A savepoint may be open: what changes
//   between begin_savepoint() and release_savepoint() can be taken back
//   alone by roll_back_savepoint().
// - committed: every changed file was synced, and then the journal removed:
//   the commit point.
// - rolled_back: every file is as it was at begin, and the journal is gone.
// - failed: the transaction ended without either; what is on disk stays as
//   it is, a journal included, for the next transaction to roll back.
//
// Invariants, checked at every entry point (check_state()); a step asked
// for in a state that does not allow it is refused (TransactionMisuse)
// before it touches anything:
// - No byte of a file that existed at begin changes before the old bytes
//   there are in a sealed, synced batch of the journal, when there is a
//   journal: apply() reads or takes them and seals a batch first.
// - Old bytes are gathered only before the journal is written; a range is
//   counted as protected only once its batch is synced.
// - Nothing is removed: a file that was there stays, emptied at the most; a
//   file made by the transaction is removed again by its rollback.
// - A file whose new content the caller holds in memory (hold()) must be
//   written before the commit: a commit would make the files that were
//   written durable without it.
// - The commit syncs every file written before it removes the journal;
//   when anything fails, the journal takes the transaction back whole, or
//   stays for the next one.
// - Bytes appended to a gathering file (FileSpec::gather_limit) are held in
//   memory, the file's size counting them, until flush(), a step that
//   reaches them, or the commit (before its sync) writes them; a savepoint
//   rolled back drops what it gathered without a write. Its rewrites in
//   place wait with them and go out after them; reads see them. They go
//   out after the journal holds what they overwrite, as every change does.
// - A write that would take a file past the process's size limit is made
//   at once, never gathered, so that it fails in the step that asked for
//   it. Once a gathered write has failed, the bytes of earlier steps it
//   held are lost: a savepoint rolled back after it, and the commit, fail,
//   and only the journal takes the transaction back.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "locks/base_lock.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "transaction/change_set.h"

namespace veldorin {

enum class TransactionState : std::uint8_t { idle, open, changing, committed, rolled_back, failed };

const char* state_name(TransactionState state) noexcept;

// A step asked of a transaction out of turn: a fault of the program, never
// of the files, refused before anything was touched. An Error of kind
// internal, named apart so that a test can tell a refusal from other faults.
class TransactionMisuse : public Error {
public:
    explicit TransactionMisuse(const std::string& what) : Error(ErrorKind::internal, what) {}
};

// How a file takes part in a transaction.
struct FileSpec {
    enum class Opening : std::uint8_t {
        now,             // opened at once, for update
        at_first_write,  // opened when first changed (an export file is then opened to append)
        absent,          // not there: made at the first write, and removed again by a rollback
    };
    // Where it is opened.
    std::string path;
    // How the journal names it: its name in the directory, or (an export
    // file) its absolute path.
    std::string journal_name;
    FileRole role = FileRole::export_file;
    Opening opening = Opening::now;
    // A file beside the mail (an export queue): that it could not be synced
    // is told, and the commit goes through all the same.
    bool best_effort = false;
    // Its directory entry may be new (a FILE item's file, made while the
    // script was read): the commit syncs its directory too.
    bool sync_directory = false;
    // Appends to it are gathered in memory, up to this many bytes, and
    // written in one piece: by flush(), when the gathered bytes reach the
    // bound, before any other step that reaches them (a read, a write
    // elsewhere, a cut, a close), and at the commit. 0: written at once.
    std::size_t gather_limit = 0;
    // The file as the caller read it, when it did: it must still be this
    // size at begin, and the old bytes the journal keeps are taken from
    // here, never read again. The caller keeps these bytes unchanged until
    // the transaction has ended.
    std::span<const unsigned char> image = {};
    bool has_image = false;
};

// What a savepoint's rollback changed on disk, so that a caller that keeps
// records of a file forgets them.
struct RestoredRange {
    FileId file;
    std::uint64_t offset;
    std::size_t count;
};

struct SavepointRollback {
    StepFailures failures;  // what could not be put back
    std::vector<RestoredRange> restored;
};

// What the commit did: the failures that kept it from committing (then the
// transaction is rolled back, or failed), and what could not be made
// durable of the best-effort files, which did not.
struct CommitResult {
    std::vector<ChangeResult> failures;
    std::vector<ChangeResult> notes;
    // After a failure: what the rollback that followed could not put back.
    StepFailures rollback_failures;
    bool ok() const noexcept { return failures.empty(); }
};

class Transaction {
public:
    // A transaction on the files of `directory` ("" is the current one),
    // whose journal is JOURNAL_FILE_NAME there.
    Transaction(FileSystem& files, std::string directory);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    TransactionState state() const noexcept { return state_; }
    bool journaled() const noexcept { return journaled_; }
    const std::string& journal_path() const noexcept { return journal_.path(); }
    FileSystem& file_system() const noexcept { return files_; }
    // The path a file was opened under.
    const std::string& path_of(FileId file) const;

    // idle: a journal left in the directory by a transaction that was cut
    // short is rolled back when it applies, removed when it protected
    // nothing, and set aside otherwise (journal/journal.h), before anything
    // of this transaction is read.
    [[nodiscard]] JournalRecovery recover(const JudgeOptions& options = {});

    // idle: takes part `spec`'s file; its id is the next one. A file opened
    // now that cannot be opened is the result's failure, and is not taken.
    [[nodiscard]] ChangeResult open(const FileSpec& spec, FileId& id);
    // idle: old bytes the journal is to keep, as the file holds them now at
    // `offset` (copied here).
    void protect(FileId file, std::uint64_t offset, std::span<const unsigned char> old_bytes);

    // idle -> open: writes the journal of every file taken and the old bytes
    // gathered, readable and writable by its owner alone, and makes it
    // durable. On failure nothing is left behind and the state stays idle,
    // unless the failed journal could not be removed either (then failed).
    [[nodiscard]] ChangeResult begin();
    // idle -> open without a journal: nothing protects the changes. Refused
    // after a begin() that left its journal behind.
    void begin_without_journal();

    // Reading the files taken, in any state before the end; nothing here is
    // remembered, so a failure colours nothing.
    [[nodiscard]] IoResult read(FileId file, void* buffer, std::size_t count);
    [[nodiscard]] IoResult read_at(FileId file, std::uint64_t offset, void* buffer, std::size_t count);
    [[nodiscard]] IoResult seek_end(FileId file);
    [[nodiscard]] IoResult tell(FileId file);
    // Takes the base's locks through the handle of `file` (MSGINFO.BBS),
    // so that they are held for as long as the transaction holds it.
    LockOutcome take_lock(BaseLock& lock, FileId file, LockKind kind, std::chrono::milliseconds wait,
                          const StopRequest* stop, const BaseLock::Notes& notes);

    // open or changing (idle: begins first, with what the changes overwrite
    // in the journal's first batch) -> changing: makes the changes in order.
    // Writes that follow one another into one file go out together, and a
    // run of cuts of one file is made as its last. On failure the changes
    // before the failed one stay made; the caller takes them back
    // (roll_back_savepoint(), roll_back()).
    [[nodiscard]] ChangeResult apply(std::span<const Change> changes);
    [[nodiscard]] ChangeResult apply(const Change& change) { return apply(std::span<const Change>(&change, 1)); }
    [[nodiscard]] ChangeResult apply(std::initializer_list<Change> changes)
    {
        return apply(std::span<const Change>(changes.begin(), changes.size()));
    }

    // A file opened when first changed, opened now (the caller tells the
    // sysop of the change once it knows the file can be had) or closed until
    // the next change: a file that others may move or remove between two
    // steps of the caller's is written only through a handle opened for
    // the step. Its changes stay in the transaction either way.
    [[nodiscard]] ChangeResult open_handle(FileId file);
    [[nodiscard]] ChangeResult close_handle(FileId file);

    // Writes what was gathered of `file` (FileSpec::gather_limit); a
    // failure is the write's. When a gathered write fails, the bytes of
    // earlier savepoints among them are lost: a later roll_back_savepoint()
    // lists that as a failure, and only the journal takes them back.
    [[nodiscard]] ChangeResult flush(FileId file);
    // Writes the gathered appends of `file` alone; its rewrites in place
    // wait on for flush().
    [[nodiscard]] ChangeResult flush_appends(FileId file);
    // The bytes of `file` waiting to be written: gathered appends and
    // deferred rewrites in place.
    std::size_t gathered(FileId file) const;
    // A file opened when first changed, whose handle is kept between the
    // caller's steps: whether the path still leads to the file that handle
    // has open. When it does not, or that cannot be told, what was gathered
    // goes to the open file and the handle is closed, so that the next
    // change opens the path again.
    [[nodiscard]] ChangeResult check_handle(FileId file);

    // The caller holds new content of `file` in memory that it will write
    // before the commit; write it with apply() and then release(file).
    void hold(FileId file);
    void release(FileId file);

    // The savepoint of one step of the caller's (a message forwarded): open
    // or changing, none open yet.
    void begin_savepoint();
    void release_savepoint();
    // Takes back every change made since begin_savepoint(), as far as the
    // files let it, and ends the savepoint.
    SavepointRollback roll_back_savepoint() noexcept;
    bool in_savepoint() const noexcept { return in_savepoint_; }

    // open or changing, no savepoint, nothing held -> committed: every file
    // changed synced, then the journal removed. When that fails, the
    // journal takes the transaction back (rolled_back), or stays (failed).
    // Files opened for the transaction alone are closed after their sync;
    // with close_all every file is, and a close that fails counts too.
    enum class Closing : std::uint8_t { keep_open, close_all };
    [[nodiscard]] CommitResult commit(Closing closing = Closing::keep_open);
    // Any state before the end -> rolled_back (every file as it was, the
    // journal gone; also when nothing was changed) or failed (the journal
    // stays, when there is one). What could not be put back is listed.
    StepFailures roll_back() noexcept;

    // idle or ended: closes every file in the order taken; the failures.
    [[nodiscard]] std::vector<ChangeResult> close();
    void close_quietly() noexcept;

private:
    struct Entry;
    struct SavepointEntry;

    // The whole state agrees with state_; throws TransactionMisuse if not.
    void check_state() const;
    void require(std::initializer_list<TransactionState> allowed, const char* step) const;
    Entry& entry(FileId file);
    const Entry& entry(FileId file) const;

    ChangeResult register_files();
    // The files' records for the journal, made once.
    const ChangeResult& gather();
    // Begins the journal with what was gathered (idle -> open).
    ChangeResult write_first_batch();
    ChangeResult ensure_open(FileId file);
    // The entry's handle, or one opened for the moment into `temporary`;
    // nullptr when none can be had.
    File* handle_for(Entry& entry, std::unique_ptr<File>& temporary, IoResult& opened);
    ChangeResult ensure_size(FileId file);
    ChangeResult protect_changes_first(std::span<const Change> changes);
    std::pair<std::uint64_t, std::uint64_t> uncovered(const Change& change) const;
    [[gnu::noinline]] ChangeResult journal_uncovered(std::span<const Change> changes);
    bool apply_one_write(const Change& change, ChangeResult& result);
    [[gnu::noinline]] ChangeResult apply_changes(std::span<const Change> changes);
    [[gnu::noinline]] ChangeResult begin_with(std::span<const Change> changes);
    [[gnu::noinline]] ChangeResult note_rewrite(const Change& change, std::uint64_t from, std::uint64_t to);
    ChangeResult old_bytes_of(const Change& change, std::uint64_t from, std::uint64_t to,
                              std::vector<unsigned char>& out);
    ChangeResult note_for_savepoint(const Change& change);
    ChangeResult make(std::span<const Change> changes);
    ChangeResult write_run(FileId file, std::uint64_t offset, std::span<const Change> run);
    // Rewrites in place of a gathering file held back behind its appends.
    ChangeResult defer(FileId file, std::span<const Change> rewrites);
    ChangeResult flush_entry(FileId file, bool appends_alone = false);
    // Before a step that reaches `from` of a file and beyond: what is
    // gathered from there on is written first.
    ChangeResult flush_reached(FileId file, std::uint64_t from);
    void drop_gathered() noexcept;
    void end_as(TransactionState state) noexcept;

    FileSystem& files_;
    std::string directory_;
    Journal journal_;
    TransactionState state_ = TransactionState::idle;
    bool journaled_ = false;
    bool recovered_ = false;
    std::vector<std::unique_ptr<Entry>> entries_;
    // Whether a file was changed or made: nothing may be before open.
    bool changed_ = false;
    // The files' records were made for the journal (at the first protect(),
    // or at begin): no file can be taken after that. What it came to.
    bool gathering_ = false;
    ChangeResult registration_ = ChangeResult::done();
    // A begin was asked for: it is asked once.
    bool begin_asked_ = false;
    std::vector<FileId> held_;
    bool in_savepoint_ = false;
    std::vector<SavepointEntry> savepoint_;
    // A write's bytes gathered with those after it, a bounded run at a time.
    std::vector<unsigned char> write_buffer_;
};

}  // namespace veldorin
