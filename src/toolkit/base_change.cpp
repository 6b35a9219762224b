// A base tool's change of the base, as one transaction.
#include "toolkit/base_change.h"

#include <cerrno>

#include "platform/dos_names.h"
#include "records/base_records.h"
#include "records/board_files.h"
#include "transaction/transaction.h"

namespace veldorin {

BaseSession::BaseSession(FileSystem& disk, const std::string& directory, bool dry_run, const std::string& program,
                         const StopRequest* stop)
    : overlay_(disk), files_(dry_run ? static_cast<FileSystem&>(overlay_) : disk), directory_(directory), stop_(stop)
{
    require_directory(files_, directory_);
    lock_ = lock_base(files_, directory_, LockKind::write, program, BASE_LOCK_WAIT, stop_);
}

const JournalRecovery& BaseSession::recover(const JudgeOptions& options)
{
    // Stopped while it waited for the lock, it holds none: nothing is
    // judged, let alone rolled back.
    if (lock_ != nullptr && lock_->stopped_by != 0)
        return recovery_;
    recovery_ = Transaction(files_, directory_).recover(options);
    return recovery_;
}

int BaseSession::stop_pending() const noexcept
{
    if (lock_ != nullptr && lock_->stopped_by != 0)
        return lock_->stopped_by;
    return stop_ != nullptr ? stop_->pending() : 0;
}

namespace {

int pending(const StopRequest* stop)
{
    return stop != nullptr ? stop->pending() : 0;
}

// The change set taken back after a stop: whole, or left to the journal.
ChangeFailure stopped(Transaction& transaction, int signal)
{
    ChangeFailure failed;
    failed.stopped_by = signal;
    const StepFailures left = transaction.roll_back();
    failed.rolled_back = transaction.state() == TransactionState::rolled_back;
    if (!left.empty())
        failed.reason = left.front();
    return failed;
}

}  // namespace

std::optional<ChangeFailure> change_base(FileSystem& disk, const std::string& directory,
                                         const std::vector<ToolFile>& files,
                                         const std::function<ChangeSet(const std::vector<FileId>&)>& changes,
                                         const StopRequest* stop)
{
    DosNames names(disk);
    Transaction transaction(disk, directory);
    std::vector<FileId> ids;
    auto failure = [&](const ChangeResult& result) {
        ChangeFailure failed;
        failed.file = result.file() == JOURNAL_ID ? std::string(JOURNAL_FILE_NAME) : files[result.file()].dos_name;
        failed.step = step_word(result.step());
        failed.reason = result.reason();
        return failed;
    };
    for (const ToolFile& file : files) {
        const std::string found = names.find_entry(directory, file.dos_name);
        if (found.empty())
            return ChangeFailure{file.dos_name, "open", IoResult::failure(ENOENT).reason(), true};
        FileSpec spec;
        spec.path = join_path(directory, found);
        spec.journal_name = found;
        spec.role = file.role;
        spec.image = {file.image->record(0, 1), file.image->size()};
        spec.has_image = true;
        FileId id = 0;
        ChangeResult opened = transaction.open(spec, id);
        if (!opened.ok())
            return failure(opened);
        ids.push_back(id);
    }
    if (int signal = pending(stop))
        return stopped(transaction, signal);
    ChangeResult made = transaction.apply(changes(ids));
    if (!made.ok()) {
        ChangeFailure failed = failure(made);
        (void)transaction.roll_back();
        failed.rolled_back = transaction.state() == TransactionState::rolled_back;
        return failed;
    }
    // The last point at which a stop takes the change back: from the commit
    // on, the change is made whole.
    if (int signal = pending(stop))
        return stopped(transaction, signal);
    CommitResult committed = transaction.commit(Transaction::Closing::close_all);
    if (!committed.ok()) {
        ChangeFailure failed = failure(committed.failures.front());
        failed.rolled_back = transaction.state() == TransactionState::rolled_back;
        return failed;
    }
    return std::nullopt;
}

}  // namespace veldorin
