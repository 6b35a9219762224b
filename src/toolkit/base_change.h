// How a base tool changes the base: the files it changes, found as veldorin
// finds them and taken by one transaction with the bytes they were read as,
// the change set made and committed, and on any failure the whole of it
// rolled back. The repair and the pack change the base only through here.
//
// Invariants:
// - Every file is opened before the first change, so that a file that
//   cannot be opened stops the tool with nothing changed; each must still
//   be as large as when it was read.
// - The journal's old bytes come from the files as read, never read again.
// - Nothing is changed unless the journal holds the old bytes first, and
//   the journal goes only once every changed file is synced.
// - A stop signal is a flag the tool's whole life long, never a cut: it is
//   looked at before the change set is made and again between making it and
//   the commit, so that a stop takes the change back whole, journal and
//   all; the commit is never interrupted, and a stop that comes during it
//   finds the change made whole.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "baseview/board_file.h"
#include "journal/journal.h"
#include "journal/journal_format.h"
#include "platform/file_system.h"
#include "platform/overlay_file_system.h"
#include "toolkit/base_access.h"
#include "transaction/change_set.h"

namespace veldorin {

// A tool's hold on the base it changes, from its start to its end: the
// files it works on (for a dry run, an overlay that keeps every change in
// memory, so that the dry run is the tool itself, journal and rollback
// included, and writes nothing), the base's write lock (which the overlay
// takes as a read lock), and what became of a journal found, which a run,
// repair or pack cut short left: rolled back, removed, set aside or held
// (journal/journal.h) before the tool reads the base.
class BaseSession {
public:
    // Throws an Error of kind file when `directory` is none, or when
    // another program held the lock for the whole wait. `stop` (none when
    // null) can end the wait for the lock: then no lock is held and no
    // journal is looked at, and stop_pending() says so.
    BaseSession(FileSystem& disk, const std::string& directory, bool dry_run, const std::string& program,
                const StopRequest* stop = nullptr);

    FileSystem& files() noexcept { return files_; }
    const std::string& directory() const noexcept { return directory_; }
    // Deals with the journal found (or, with options, the one named), once,
    // through the transaction's recovery.
    const JournalRecovery& recover(const JudgeOptions& options = {});
    const JournalRecovery& recovery() const noexcept { return recovery_; }
    // The stop signal that asks the tool to stop now, 0 for none: one that
    // ended the wait for the lock, or one that came since.
    int stop_pending() const noexcept;

private:
    OverlayFileSystem overlay_;
    FileSystem& files_;
    std::string directory_;
    const StopRequest* stop_;
    std::unique_ptr<BaseHold> lock_;
    JournalRecovery recovery_;
};

// A file the tool changes, and the bytes it was read as, which must stay
// unchanged until change_base() returns.
struct ToolFile {
    std::string dos_name;
    FileRole role = FileRole::msginfo;
    const BoardFile* image = nullptr;
};

// What stopped the change, for the tool's complaint "FILE: cannot STEP:
// REASON; ...".
struct ChangeFailure {
    std::string file;  // the DOS name, or VELDORIN.JNL
    std::string step;  // "open", "journal", "write", "cut", "sync", "close", "remove"
    std::string reason;
    // The files are as they were before (else the journal stays, and the
    // next run of any of the programs puts them back).
    bool rolled_back = true;
    // A stop signal, not a failure, ended the change before its commit:
    // the signal. `file` and `step` are then empty, and `reason` says what
    // could not be put back when the change was not rolled back.
    int stopped_by = 0;
};

// Opens `files` in `directory` ("" is the current one), asks `changes` for
// the change set with their ids (in the order given), and makes it as one
// transaction. Nothing when it went through. `stop` (none when null) is
// asked before the change set is made and before the commit.
std::optional<ChangeFailure> change_base(FileSystem& disk, const std::string& directory,
                                         const std::vector<ToolFile>& files,
                                         const std::function<ChangeSet(const std::vector<FileId>&)>& changes,
                                         const StopRequest* stop = nullptr);

}  // namespace veldorin
