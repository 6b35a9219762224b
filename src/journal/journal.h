// The rollback journal of a transaction on the board directory, in the manner
// of a database's rollback journal: before a transaction changes any file,
// the journal holds, durably, what is needed to put every file back as it
// was when the transaction began (each file's size, and the old bytes of
// every range it rewrites in place). Removing the journal, durably, is the
// commit. A journal found by a later transaction belongs to one that was cut
// short, and is rolled back before anything else is read, but only onto the
// files it was written for and only when it can be trusted.
//
// Invariants:
// - No byte of a protected file changes before the batch of the journal that
//   protects it is sealed and synced, with the journal's directory entry.
// - Rolling back is idempotent: it writes old bytes and cuts files to their
//   old sizes, so a rollback cut short in turn is simply done again.
// - The journal is removed only after every file it names has been synced in
//   its final state, committed or rolled back.
// - A journal found is applied only when it is this user's own, private
//   regular file, written for this board directory, naming only its base
//   files and export files that are still the files it was written for, each
//   in the state it recorded (fingerprint) with its own changes taken back.
//   Any other is set aside under a new name, never deleted, and nothing is
//   changed on its account.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "journal/journal_format.h"
#include "platform/file_system.h"
#include "records/board_files.h"

namespace veldorin {

class DosNames;

class Journal {
public:
    // The journal of a transaction on `directory` ("" is the current one):
    // JOURNAL_FILE_NAME there.
    Journal(FileSystem& files, std::string directory);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // What the first batch holds, gathered before begin() (and refused
    // after it, as a misuse): the files (ids 0, 1, ... in this order), then
    // the old bytes of the ranges the transaction may rewrite. A file is named by its name in the
    // directory (a base file) or by its absolute path (an export file), and
    // read here for its size (the result's value), identity and fingerprint.
    [[nodiscard]] IoResult add_file(const std::string& path, FileRole role, File& file);
    // A file known by its status alone: its size and identity as the status
    // gives them, and no fingerprint (one that cannot be opened to be read,
    // or an empty one, which has no bytes to take one of).
    void add_file_by_status(const std::string& path, FileRole role, const PathStatus& status);
    // A file of the board directory that does not exist yet and that the
    // transaction may make: the rollback removes it.
    void add_absent_file(const std::string& name, FileRole role);
    // The id the next file added gets.
    std::uint32_t file_count() const { return file_count_; }
    void keep_old_bytes(std::uint32_t file, std::uint64_t offset, const unsigned char* bytes, std::size_t count);
    // Old bytes of the first batch that the caller holds, unchanged, until
    // the transaction has ended (finish(), or roll_back() and abandon()):
    // begin() writes them into the journal a piece at a time straight from
    // the caller's memory, so that a transaction that keeps a large file
    // whole holds no second copy of it. A rollback in this run puts them
    // back from there, after every range kept in a later batch.
    void keep_old_bytes_held(std::uint32_t file, std::uint64_t offset, const unsigned char* bytes,
                             std::size_t count);

    // Creates the journal, readable and writable by its owner alone, with
    // what was gathered, and makes it durable. On failure no journal is left
    // behind (nothing has been changed yet); when even its removal failed,
    // removal_failed() says so.
    IoResult begin();
    bool active() const { return file_ != nullptr; }
    // Whether a batch was ever made durable: a rollback has something to go by.
    bool sealed() const { return sealed_; }
    bool removal_failed() const { return removal_failed_; }
    const std::string& path() const { return path_; }

    // Whether old bytes of every byte of this range are kept in batches
    // that are on disk, sealed and synced.
    bool covers(std::uint32_t file, std::uint64_t offset, std::size_t count) const;
    // Old bytes of a range, as a batch after the first takes them.
    struct OldBytes {
        std::uint32_t file;
        std::uint64_t offset;
        const unsigned char* bytes;
        std::size_t count;
    };
    // Once begun: keeps the old bytes of more ranges, durably, in a batch of
    // their own, sealed and synced before this returns.
    IoResult add_batch(const std::vector<OldBytes>& ranges);
    IoResult add_old_bytes(std::uint32_t file, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
    {
        return add_batch({{file, offset, bytes, count}});
    }

    // Puts every file back as the journal says, each synced; the journal
    // stays. What could not be done is listed.
    StepFailures roll_back();
    // The commit point: removes the journal and syncs its directory.
    IoResult finish();
    // Closes the journal file and leaves it for the next run to roll back.
    void abandon();

private:
    void start();
    // Gathering the first batch is over once the journal is begun.
    void require_gathering(const char* step) const;
    IoResult write_batch();
    IoResult write_held(std::uint64_t& at);
    void note_range(std::uint32_t file, std::uint64_t offset, std::size_t count);
    StepFailures restore_held(const JournalContents& contents);

    struct HeldBytes {
        std::uint32_t file;
        std::uint64_t offset;
        const unsigned char* bytes;
        std::size_t count;
    };

    FileSystem& files_;
    std::string directory_;
    std::string path_;
    std::unique_ptr<File> file_;
    std::uint64_t salt_ = 0;
    // Every byte of the journal but the held old bytes: what is on disk,
    // then the batch being gathered. Rolling back in this run decodes it
    // like a later run would. The header names the directory once begin()
    // has asked for it.
    std::string bytes_;
    std::size_t written_ = 0;
    // The held old bytes, and the end of the journal file's bytes that
    // count, which the held bytes put beyond written_.
    std::vector<HeldBytes> held_;
    std::uint64_t file_end_ = 0;
    std::uint32_t file_count_ = 0;
    // The ranges of old bytes kept in sealed batches, per file, joined
    // where they meet: start -> end; and those of the batch being gathered,
    // which count once it is sealed.
    std::unordered_map<std::uint32_t, std::map<std::uint64_t, std::uint64_t>> ranges_;
    std::vector<OldBytes> pending_ranges_;
    // The same ranges as sorted arrays, by file id, for covers(), which a
    // run asks for every record it rewrites.
    std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> covered_;
    bool sealed_ = false;
    bool on_disk_ = false;  // made by this transaction and not removed yet
    bool removal_failed_ = false;
};

// Puts the files named in a journal's contents back, each synced. A file's
// path in the journal is taken from the journal's `directory` unless it is
// absolute; a symbolic link in its place is not followed. A file the judge
// found gone is passed over. `changed_any`, when given, is set when a byte
// or a size had to be put back.
StepFailures roll_back_files(FileSystem& files, const JournalContents& contents, const std::string& directory,
                             bool* changed_any = nullptr);

// Puts old bytes back at `offset`, writing only the span that differs from
// what the file holds now: a write cut short changed only its first bytes,
// and writing the others again may be refused as the first write was (a
// full disk, a file-size limit). `changed` says whether anything was written.
IoResult restore_bytes(File& file, std::uint64_t offset, const unsigned char* old_bytes, std::size_t count,
                       bool& changed);

// What a journal found in a board directory is, judged before anything is
// done with it, by the same rules for every program:
// - applies: the user's own private regular file, current, written for this
//   board directory, sealed, naming only files that are still the files it
//   was written for, each holding what it recorded (with its own changes
//   taken back): it is rolled back.
// - unsealed: cut short before it protected anything, the files it names
//   still as it recorded them (or too short to name any): it is removed.
// - held: it may be the true record of a run cut short on these files (it
//   was written for this board directory, or the files it names hold what
//   it recorded), but it cannot be trusted or applied as it is: owned by
//   another user, writable by others, a symbolic link, unreadable, damaged,
//   without a whole seal over files that changed, or found with the board
//   copied or moved. It stays where it is, and every run stops before any
//   change while it is there, until the sysop vouches for it
//   (veldorin-repair --apply-journal) or discards it (--discard-journal).
// - set_aside: it shows it does not describe these files (another board
//   directory and other contents, files changed since, not a journal at
//   all): it is renamed VELDORIN.Jnn and the program goes on.
struct JournalJudgement {
    enum class Verdict : std::uint8_t {
        none,       // no journal there
        unsealed,   // one that was cut short before it protected anything
        applies,    // one that may be rolled back onto the files before us
        set_aside,  // one that may not: it is set aside, and nothing is applied
        held,       // one that may be a run's record but cannot be applied as it is: it stays
    };
    Verdict verdict = Verdict::none;
    std::string name;  // its entry in the directory, found in any case
    std::string path;  // that entry in the directory
    // Set aside: what is wrong with it, for the sysop ("it was written in
    // another board directory").
    std::string reason;
    // Set aside, but it may be the true record of an interrupted run on
    // these very files (one of an earlier version, which names no
    // identities): the forwarder stops once.
    bool unsafe = false;
    // Applies: its sealed contents, each base file's path the one found now.
    JournalContents contents;
};
// How a journal is judged beyond the rules above.
struct JudgeOptions {
    // The journal to judge: "" for VELDORIN.JNL in the board directory.
    std::string path;
    // The sysop vouches for it (veldorin-repair --apply-journal): whose it
    // is, who may write it, a link to it and, where the files hold what it
    // recorded, their identities and the directory's are not asked.
    bool vouched = false;
    // Files the judging program made itself before it judged (a FILE
    // item's file, made while the script was read): an export file the
    // journal names that is one of these was gone since the crash.
    std::vector<FileIdentity> made_by_this_run;
    // The caller's names, whose listings the judging shares, so that a run
    // lists each directory once; when null, the judging keeps its own.
    DosNames* names = nullptr;
};
JournalJudgement judge_journal(FileSystem& files, const std::string& directory, const JudgeOptions& options = {});

// What a journal judged means for the base, as the check says it: "" when
// there is none.
std::string check_problem(const JournalJudgement& judged);

// What a run or a repair found of an earlier journal at its start, and did.
struct JournalRecovery {
    JournalJudgement judgement;
    std::string set_aside_as;  // the name a journal set aside has now
    std::size_t files = 0;     // files a journal rolled back named
    bool changed = false;      // a byte or a size had to be put back
    // What could not be done; the journal then stays where it was.
    StepFailures failures;
    bool found() const { return judgement.verdict != JournalJudgement::Verdict::none; }
    // For the tools' output: what was done with the journal found ("" for
    // none), as "VELDORIN.JNL: set aside as VELDORIN.J01 and not rolled
    // back: REASON"; and, where that failed, the complaint.
    std::string done() const;
    std::string complaint() const;
    // For the forwarder's notes on standard error, each without the
    // program's "veldorin: ": what was done with the journal found, or why
    // it could not be; and whether the run must stop on its account (it
    // could not be dealt with, or it may be the record of a run cut short
    // whose changes stay in the base).
    std::vector<std::string> run_notes() const;
    bool stops_a_run() const noexcept;
    // The tools' line when a journal set aside may hold a run cut short:
    // "the base may hold a run that was cut short, so nothing is packed: ...".
    std::string unsafe_note(const std::string& stopped, const std::string& run_again) const;
    // The line of every program that stops for a held journal: which it
    // is, why it is not applied, and the two ways on; `stopped` says what
    // stops ("this run stops", "nothing is packed").
    std::string held_note(const std::string& stopped) const;
};

// Rolls back and removes the journal in `directory` if one applies, removes
// one that protected nothing, and sets any other aside.
// A held journal is left where it is. One the sysop vouches for is rolled
// back and removed when it may be applied at all, and else left where it is
// with the reason among the failures: it is never set aside.
JournalRecovery recover_journal(FileSystem& files, const std::string& directory, const JudgeOptions& options = {});

}  // namespace veldorin
