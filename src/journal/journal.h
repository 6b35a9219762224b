// The rollback journal of a transaction on the board directory, in the manner
// of a database's rollback journal: before a transaction changes any file,
// the journal holds, durably, what is needed to put every file back as it
// was when the transaction began (each file's size, and the old bytes of
// every range it rewrites in place). Removing the journal, durably, is the
// commit. A journal found by a later transaction belongs to one that was cut
// short, and is rolled back before anything else is read.
//
// Invariants:
// - No byte of a protected file changes before the batch of the journal that
//   protects it is sealed and synced, with the journal's directory entry.
// - Rolling back is idempotent: it writes old bytes and cuts files to their
//   old sizes, so a rollback cut short in turn is simply done again.
// - The journal is removed only after every file it names has been synced in
//   its final state, committed or rolled back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "journal/journal_format.h"
#include "platform/file_system.h"
#include "records/board_files.h"

namespace veldorin {

class Journal {
public:
    // `path` is the journal's file, `directory` the one it lies in ("" is the
    // current one). The paths of the files it names are taken from there.
    Journal(FileSystem& files, std::string path, std::string directory);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // What the first batch holds, gathered before anything is written: the
    // files with their sizes now (ids 0, 1, ... in this order), then the old
    // bytes of the ranges the transaction may rewrite.
    std::uint32_t add_file(const std::string& path, std::uint64_t size);
    void keep_old_bytes(std::uint32_t file, std::uint64_t offset, const unsigned char* bytes, std::size_t count);

    // Creates the journal with what was gathered and makes it durable. On
    // failure no journal is left behind (nothing has been changed yet);
    // when even its removal failed, removal_failed() says so.
    IoResult begin();
    bool active() const { return file_ != nullptr; }
    // Whether a batch was ever made durable: a rollback has something to go by.
    bool sealed() const { return sealed_; }
    bool removal_failed() const { return removal_failed_; }
    const std::string& path() const { return path_; }

    // Whether old bytes of exactly this range, or of a whole image around it
    // from offset 0, are kept (a transaction's ranges are whole records or
    // whole files).
    bool covers(std::uint32_t file, std::uint64_t offset, std::size_t count) const;
    // Keeps the old bytes of one more range, durably, in a batch of its own.
    IoResult add_old_bytes(std::uint32_t file, std::uint64_t offset, const unsigned char* bytes, std::size_t count);

    // Puts every file back as the journal says, each synced; the journal
    // stays. What could not be done is listed.
    StepFailures roll_back();
    // The commit point: removes the journal and syncs its directory.
    IoResult finish();
    // Closes the journal file and leaves it for the next run to roll back.
    void abandon();

private:
    void start();
    IoResult write_batch();
    void note_range(std::uint32_t file, std::uint64_t offset, std::size_t count);

    FileSystem& files_;
    std::string path_;
    std::string directory_;
    std::unique_ptr<File> file_;
    std::uint64_t salt_ = 0;
    // Every byte of the journal: what is on disk, then the batch being
    // gathered. Rolling back in this run decodes it like a later run would.
    std::string bytes_;
    std::size_t written_ = 0;
    std::uint32_t file_count_ = 0;
    // Old bytes kept, by file and offset: the length kept there.
    std::unordered_map<std::uint64_t, std::size_t> ranges_;
    bool sealed_ = false;
    bool on_disk_ = false;  // made by this transaction and not removed yet
    bool removal_failed_ = false;
};

// Puts the files named in a journal's contents back, each synced. A file's
// path in the journal is taken from the journal's `directory` unless it is
// absolute, so that a journal serves whatever directory a program runs in.
StepFailures roll_back_files(FileSystem& files, const JournalContents& contents, const std::string& directory);

// Puts old bytes back at `offset`, writing only the span that differs from
// what the file holds now: a write cut short changed only its first bytes,
// and writing the others again may be refused as the first write was (a
// full disk, a file-size limit). `changed` says whether anything was written.
IoResult restore_bytes(File& file, std::uint64_t offset, const unsigned char* old_bytes, std::size_t count,
                       bool& changed);

// What a run found of an earlier run's journal at its start.
struct JournalRecovery {
    bool found = false;        // a journal file was there
    bool protected_nothing = false;  // it had no sealed batch: nothing was changed under it
    bool rolled_back = false;  // its files were put back
    bool removed = false;      // and it is gone
    std::size_t files = 0;     // files it named
    StepFailures failures;     // what could not be done; the journal then stays
};

// Rolls back and removes the journal at `path`, if there is one.
JournalRecovery recover_journal(FileSystem& files, const std::string& path, const std::string& directory);

}  // namespace veldorin
