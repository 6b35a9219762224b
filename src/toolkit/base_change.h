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
    // another program held the lock for the whole wait.
    BaseSession(FileSystem& disk, const std::string& directory, bool dry_run, const std::string& program);

    FileSystem& files() noexcept { return files_; }
    const std::string& directory() const noexcept { return directory_; }
    // Deals with the journal found (or, with options, the one named), once,
    // through the transaction's recovery.
    const JournalRecovery& recover(const JudgeOptions& options = {});
    const JournalRecovery& recovery() const noexcept { return recovery_; }

private:
    OverlayFileSystem overlay_;
    FileSystem& files_;
    std::string directory_;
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
};

// Opens `files` in `directory` ("" is the current one), asks `changes` for
// the change set with their ids (in the order given), and makes it as one
// transaction. Nothing when it went through.
std::optional<ChangeFailure> change_base(FileSystem& disk, const std::string& directory,
                                         const std::vector<ToolFile>& files,
                                         const std::function<ChangeSet(const std::vector<FileId>&)>& changes);

}  // namespace veldorin
