// The run's transaction: its journal, its savepoints, its commit and its abort.
#include "msgbase/transaction.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>

#include "platform/dos_names.h"
#include "platform/failure.h"
#include "platform/format.h"

namespace veldorin {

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

Transaction::Transaction(MessageBase& base, Console& notices)
    : base_(base), notices_(notices), journal_(base.file_system(), ""), queues_(base.file_system(), base.names_, notices)
{
}

void Transaction::require(std::initializer_list<TransactionState> allowed, const char* step) const
{
    if (std::find(allowed.begin(), allowed.end(), state_) == allowed.end())
        throw std::logic_error(std::string("transaction: ") + step + " while " + state_name(state_));
}

void Transaction::require_message(const char* step) const
{
    require({TransactionState::changing}, step);
    if (!in_message_)
        throw std::logic_error(std::string("transaction: ") + step + " outside a message");
}

void Transaction::notice(const std::string& line) noexcept
{
    notices_.write("veldorin: " + line + "\n");
}

void Transaction::recover_interrupted_run()
{
    require({TransactionState::idle}, "recover_interrupted_run()");
    using Verdict = JournalJudgement::Verdict;
    JournalRecovery recovery = recover_journal(base_.file_system(), "");
    const JournalJudgement& judgement = recovery.judgement;
    if (!recovery.found())
        return;
    if (!recovery.failures.empty()) {
        const bool rolling = judgement.verdict == Verdict::applies;
        for (const std::string& step : recovery.failures)
            notice((rolling ? "rolling back the interrupted run failed: " : "") + step);
        notice(judgement.name + " stays; the next run tries again, and nothing of this one is written");
        fail_file(LEVEL_DATA_FILE, "Error when writing to file <%s>!", JOURNAL_FILE_NAME, recovery.failures.front());
    }
    switch (judgement.verdict) {
    case Verdict::none:
        return;
    case Verdict::unsealed:
        notice("removed " + judgement.name + ", left by a run that was cut short before it changed anything");
        return;
    case Verdict::applies:
        notice("rolled back a run that was cut short: " + std::to_string(recovery.files) +
               " files are as they were before it; this run forwards what it had not finished");
        return;
    case Verdict::set_aside:
        break;
    }
    // Not applied: nothing of the base was changed on its account.
    const std::string what = about_file(judgement.path, "set aside as " + recovery.set_aside_as +
                                                            " and not rolled back: " + judgement.reason);
    if (!judgement.unsafe) {
        notice(what + "; this run goes on with the base as it is (veldorin-dump --check tells whether it is in "
                      "step, veldorin-repair brings it back)");
        return;
    }
    notice(what + "; the base may hold a run that was cut short, so this run stops: look at it with "
                  "veldorin-dump --check and bring it back in step with veldorin-repair, then run again");
    fail(LEVEL_DATA_FILE, format_message("Error when reading file <%s>!", JOURNAL_FILE_NAME));
}

IoResult Transaction::gather_journal(const ProtectionPlan& plan)
{
    for (int f = 0; f < BASE_FILE_COUNT; ++f) {
        const auto which = static_cast<BaseFile>(f);
        IoResult added = journal_.add_file(base_.path(which), static_cast<FileRole>(f), base_.file(which));
        if (!added.ok())
            return added;
    }
    FileSystem& files = base_.file_system();
    // Export files mostly share a directory or two: each is resolved once,
    // not once for every file in it.
    std::unordered_map<std::string, std::string> real_directories;
    for (const std::string& path : plan.other_files) {
        PathStatus status = files.link_status(path);
        const bool link = status.symlink;
        if (link)
            status = files.status(path);
        if (!status.exists)
            return IoResult::failure(status.error);
        // Named by where it really lies, so that the journal names a regular
        // file and no link that might point elsewhere by the time it is read.
        std::string real;
        if (link) {
            real = absolute_path(path);
        } else {
            const std::string directory = directory_of(path);
            auto known = real_directories.find(directory);
            if (known == real_directories.end())
                known = real_directories.emplace(directory, absolute_path(directory.empty() ? "." : directory)).first;
            real = join_path(known->second, path.substr(path.find_last_of('/') + 1));
        }
        // An empty file (as FILE items make them) has no bytes to take a
        // fingerprint of: its status says all, without opening it.
        std::unique_ptr<File> file;
        if (status.regular && status.size == 0) {
            journal_.add_file_by_status(real, FileRole::export_file, status);
            export_sizes_[path] = 0;
        } else if (files.open(real, OpenMode::read_unfollowed, file).ok()) {
            IoResult added = journal_.add_file(real, FileRole::export_file, *file);
            if (!added.ok())
                return added;
            export_sizes_[path] = added.value();
        } else {
            journal_.add_file_by_status(real, FileRole::export_file, status);
            export_sizes_[path] = status.size;
        }
    }
    queues_.journal(journal_);

    journal_.keep_old_bytes(MSGINFO, 0, bytes_of(base_.info()), MSGINFO_RECORD_SIZE);
    // The index as it lay on disk, a trailing part record included.
    std::vector<unsigned char> index = base_.index_bytes_as_loaded();
    journal_.keep_old_bytes(MSGIDX, 0, index.data(), index.size());

    for (std::size_t position : plan.headers) {
        MsgHdrRecord header;
        // A header that cannot be read now is added when the pass reaches it.
        if (base_.read_header(position, header).ok())
            journal_.keep_old_bytes(MSGHDR, static_cast<std::uint64_t>(position) * MSGHDR_RECORD_SIZE,
                                    bytes_of(header), MSGHDR_RECORD_SIZE);
    }
    for (std::size_t position : plan.addressees) {
        MsgToIdxRecord record;
        if (base_.read_addressee(position, record).ok())
            journal_.keep_old_bytes(MSGTOIDX, static_cast<std::uint64_t>(position) * MSGTOIDX_RECORD_SIZE,
                                    bytes_of(record), MSGTOIDX_RECORD_SIZE);
    }
    return IoResult::done();
}

void Transaction::protect(const ProtectionPlan& plan)
{
    require({TransactionState::idle}, "protect()");
    if (!plan.empty()) {
        // Read before anything changes, journal or not: a run without one
        // keeps the queues in step all the same.
        queues_.load(base_.path(MSGHDR));
        // What the journal would hold cannot be read: the run goes on
        // without it, and meets that file's failure where it needs it.
        IoResult made = gather_journal(plan);
        if (made.ok()) {
            made = journal_.begin();
            // A journal that could not be taken back would have the next run
            // roll this one back; a disk too full for the journal is too full
            // for the run, whose write-back would then fail half done. Only a
            // directory that cannot take a journal at all leaves the run to
            // go on without one.
            const int error = made.error();
            if (!made.ok() && (journal_.removal_failed() || !(error == EACCES || error == EPERM || error == EROFS)))
                fail_file(LEVEL_DATA_FILE, "Error when writing to file <%s>!", JOURNAL_FILE_NAME,
                          about_file(journal_.path(), made.reason() + "; nothing was changed"));
        }
        if (!made.ok()) {
            notice(about_file(journal_.path(), made.reason()) + "; this run goes on without crash protection");
        }
    }
    state_ = TransactionState::open;
}

void Transaction::begin_message()
{
    require({TransactionState::open, TransactionState::changing}, "begin_message()");
    if (in_message_)
        throw std::logic_error("transaction: begin_message() inside a message");
    state_ = TransactionState::changing;
    in_message_ = true;
    base_.begin_message();
    export_path_.clear();
    export_size_before_ = -1;
}

void Transaction::end_message(bool completed)
{
    require_message("end_message()");
    base_.end_message();
    in_message_ = false;
    queues_.settle_message(completed);
    if (completed)
        ++completed_;
}

std::int16_t Transaction::take_message_number(int board)
{
    require_message("take_message_number()");
    return base_.take_message_number(board);
}

void Transaction::append_message(MsgHdrRecord& header, std::string_view prefix, const MessageText& body)
{
    require_message("append_message()");
    base_.append_message(header, prefix, body);
    // Slot i of the index and record i of MSGHDR.BBS go together.
    queues_.note_written(static_cast<std::size_t>(base_.index_count() - 1), header.msg_attr);
}

void Transaction::remove_from_index(std::size_t position)
{
    require_message("remove_from_index()");
    base_.remove_from_index(position);
    queues_.note_deleted(position);
}

void Transaction::journal_old_bytes(BaseFile which, std::uint64_t offset, const unsigned char* old_bytes,
                                    std::size_t count)
{
    // A record the file does not reach is put back by the file's old size.
    if (count == 0 || !journal_.active() || journal_.covers(static_cast<std::uint32_t>(which), offset, count))
        return;
    IoResult added = journal_.add_old_bytes(static_cast<std::uint32_t>(which), offset, old_bytes, count);
    if (!added.ok())
        fail_file(LEVEL_DATA_FILE, "Error when writing to file <%s>!", JOURNAL_FILE_NAME,
                  about_file(journal_.path(), added.reason()));
}

void Transaction::rewrite_header(std::size_t position, const MsgHdrRecord& old_header, const MsgHdrRecord& header)
{
    require_message("rewrite_header()");
    const std::uint64_t offset = static_cast<std::uint64_t>(position) * MSGHDR_RECORD_SIZE;
    journal_old_bytes(MSGHDR, offset, bytes_of(old_header), MSGHDR_RECORD_SIZE);
    base_.note_rewrite(MSGHDR, offset, bytes_of(old_header), MSGHDR_RECORD_SIZE);
    IoResult written = base_.rewrite_record(MSGHDR, position, bytes_of(header));
    if (!written.ok())
        base_.fail_step("Error when writing to file <%s>!", MSGHDR, written);
}

void Transaction::rewrite_addressee(std::size_t position, const MsgToIdxRecord& record)
{
    require_message("rewrite_addressee()");
    // When the old record cannot be read it is not overwritten: the change
    // could not be undone.
    auto fail_read = [&](const IoResult& result) {
        base_.fail_step("Error when reading file <%s>!", MSGTOIDX, result);
    };
    MsgToIdxRecord old{};
    const std::uint64_t offset = static_cast<std::uint64_t>(position) * MSGTOIDX_RECORD_SIZE;
    IoResult got = base_.read_addressee(position, old);
    if (got.ok()) {
        journal_old_bytes(MSGTOIDX, offset, bytes_of(old), sizeof old);
        base_.note_rewrite(MSGTOIDX, offset, bytes_of(old), sizeof old);
    } else {
        if (got.status() != IoStatus::short_count)
            fail_read(got);
        // A damaged MSGTOIDX.BBS that ends before or inside this record:
        // writing it makes the file longer; the undo puts back what there was
        // and cuts the file back to its size.
        IoResult partial = base_.file(MSGTOIDX).read_at(offset, bytes_of(old), sizeof old);
        if (!partial.ok() && partial.status() != IoStatus::short_count)
            fail_read(partial);
        IoResult size = base_.addressee_file_size();
        if (!size.ok())
            fail_read(size);
        // The journal keeps the file's size; the bytes there were are enough.
        const auto held = static_cast<std::size_t>(partial.value());
        journal_old_bytes(MSGTOIDX, offset, bytes_of(old), held);
        base_.note_append(MSGTOIDX, static_cast<std::int64_t>(size.value()));
        base_.note_rewrite(MSGTOIDX, offset, bytes_of(old), held);
    }
    IoResult written = base_.rewrite_record(MSGTOIDX, position, bytes_of(record));
    if (!written.ok())
        base_.fail_step("Error when writing to file <%s>!", MSGTOIDX, written);
}

IoResult Transaction::append_export(const std::string& path, File& file, std::string_view block)
{
    require_message("append_export()");
    // The run knows the size from its journal and its own appends; else it
    // asks.
    auto known = export_sizes_.find(path);
    if (known == export_sizes_.end()) {
        IoResult size = file.seek_end();
        if (!size.ok())
            return size;
        known = export_sizes_.emplace(path, size.value()).first;
    }
    if (std::find(appended_files_.begin(), appended_files_.end(), path) == appended_files_.end())
        appended_files_.push_back(path);
    if (export_size_before_ < 0) {
        export_path_ = path;
        export_size_before_ = static_cast<std::int64_t>(known->second);
    } else if (export_path_ != path) {
        throw std::logic_error("transaction: append_export() to a second file within one message");
    }
    IoResult written = file.write(block.data(), block.size());
    if (!written.ok()) {
        // The undo cuts the file back to the size noted; the next append
        // asks again.
        export_sizes_.erase(known);
        return written;
    }
    known->second += block.size();
    return written;
}

StepFailures Transaction::undo_message() noexcept
{
    if (!in_message_)
        return {};
    in_message_ = false;
    queues_.settle_message(false);
    StepFailures failures = base_.undo_message();
    if (export_size_before_ >= 0) {
        std::unique_ptr<File> ascii;
        IoResult opened = base_.file_system().open(export_path_, OpenMode::write, ascii);
        IoResult cut = opened.ok() ? ascii->truncate(static_cast<std::uint64_t>(export_size_before_)) : opened;
        if (!cut.ok())
            failures.push_back(export_path_ + ": " + cut.reason());
        else if (IoResult closed = ascii->close(); !closed.ok())
            failures.push_back(export_path_ + ": " + closed.reason());
    }
    return failures;
}

void Transaction::write_back()
{
    require({TransactionState::changing}, "write_back()");
    if (in_message_)
        throw std::logic_error("transaction: write_back() inside a message");
    base_.write_back();
    written_back_ = true;
}

// What making the run durable found: each sync or removal that failed, and
// the failure a run that had none so far ends with (the first file that could
// not be synced).
struct Transaction::Durability {
    StepFailures failures;
    std::optional<Failure> failure;

    void add(const std::string& step, FileTextFormat format, const std::string& name) noexcept
    {
        failures.push_back(step);
        if (!failure)
            failure.emplace(format_message(format.get(), name.c_str()), LEVEL_DATA_FILE, step);
    }
};

// Syncs every base file the run wrote and every export file it appended to;
// then, when a journal protects the run, removes it: the commit point.
Transaction::Durability Transaction::make_durable() noexcept
{
    Durability result;
    for (int f = 0; f < BASE_FILE_COUNT; ++f) {
        auto which = static_cast<BaseFile>(f);
        if (!base_.written(which) || !base_.is_open(which))
            continue;
        IoResult synced = base_.file(which).sync();
        if (!synced.ok())
            result.add(base_.step_failure(which, synced), "Error when writing to file <%s>!", BASE_FILE_NAMES[f]);
    }
    for (const std::string& path : appended_files_) {
        std::unique_ptr<File> file;
        IoResult synced = base_.file_system().open(path, OpenMode::append, file);
        if (synced.ok())
            synced = file->sync();
        if (synced.ok())
            synced = file->close();
        if (!synced.ok())
            result.add(about_file(path, synced.reason()), "Error writing to ASCII file <%s>!", path);
    }
    // An export file created for this run (by its FILE item) must keep its
    // directory entry too. The journal's own directory was synced when the
    // journal was made, after the FILE items were created.
    const bool journaled = journal_.active();
    std::vector<std::string> directories;
    for (const std::string& path : appended_files_) {
        const std::string directory = directory_of(path);
        if ((directory.empty() && journaled) ||
            std::find(directories.begin(), directories.end(), directory) != directories.end())
            continue;
        directories.push_back(directory);
        IoResult synced = base_.file_system().sync_directory(directory);
        if (!synced.ok())
            result.add(about_file(directory.empty() ? "." : directory, synced.reason()),
                       "Error writing to ASCII file <%s>!", path);
    }
    queues_.sync();
    // Only what reached the disk may be committed: after a failed sync the
    // journal stays for a rollback.
    if (journaled && result.failures.empty()) {
        // A journal that stays would have the next run roll this one back,
        // after the batch file has sent what it forwarded.
        IoResult finished = journal_.finish();
        if (!finished.ok()) {
            result.failures.push_back(about_file(journal_.path(), finished.reason()));
            result.failure.emplace(format_message("Error when writing to file <%s>!", JOURNAL_FILE_NAME),
                                   LEVEL_DATA_FILE, about_file(journal_.path(), finished.reason()));
        }
    }
    return result;
}

void Transaction::roll_back_run(const std::string& success_notice) noexcept
{
    StepFailures rollback = journal_.roll_back();
    if (rollback.empty() && journal_.finish().ok()) {
        notice(success_notice);
        state_ = TransactionState::rolled_back;
        return;
    }
    for (const std::string& step : rollback)
        notice("rolling back failed: " + step);
    journal_.abandon();
    notice(journal_.path() + " stays; the next run rolls this one back");
    state_ = TransactionState::failed;
}

void Transaction::commit()
{
    require({TransactionState::open, TransactionState::changing}, "commit()");
    if (in_message_)
        throw std::logic_error("transaction: commit() inside a message");
    update_queues();
    Durability durable = make_durable();
    if (!durable.failure) {
        state_ = TransactionState::committed;
        return;
    }
    for (const std::string& step : durable.failures)
        notice("could not make the run durable: " + step);
    // Exit 1 must mean the mail is on disk: what could not be made durable
    // is taken back.
    if (journal_.sealed())
        roll_back_run("the whole run was rolled back: nothing of it is kept");
    else
        state_ = TransactionState::failed;
    throw *durable.failure;
}

void Transaction::abort() noexcept
{
    if (state_ != TransactionState::open && state_ != TransactionState::changing)
        return;
    StepFailures failures = undo_message();
    if (completed_ > 0 && !written_back_) {
        StepFailures written = base_.write_back_as_far_as_possible();
        failures.insert(failures.end(), written.begin(), written.end());
    }
    for (const std::string& step : failures)
        notice("could not put the message base back in step: " + step);
    if (!failures.empty() && journal_.active()) {
        roll_back_run("the whole run was rolled back from " + journal_.path() +
                      ": the message base and the export files are as they were before it");
        return;
    }
    if (failures.empty())
        update_queues();
    Durability durable = make_durable();
    for (const std::string& step : durable.failures)
        notice("could not make the run durable: " + step);
    if (!durable.failures.empty()) {
        if (journal_.active()) {
            journal_.abandon();
            notice(journal_.path() + " stays; the next run rolls this one back");
        }
        state_ = TransactionState::failed;
        return;
    }
    state_ = TransactionState::committed;
}

void Transaction::update_queues() noexcept
{
    // Only a base written back holds the messages the queues would list.
    if (completed_ > 0)
        queues_.write();
}

}  // namespace veldorin
