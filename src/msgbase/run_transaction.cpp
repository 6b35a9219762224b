// The forwarding run as one transaction: its plan, its messages, its commit
// and its abort.
#include "msgbase/run_transaction.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/dos_names.h"
#include "platform/error.h"
#include "platform/format.h"

namespace veldorin {

namespace {

// The export blocks gathered for a file before they are written.
constexpr std::size_t EXPORT_GATHER_LIMIT = 64 * 1024;

}  // namespace

RunTransaction::RunTransaction(Transaction& transaction, MessageBase& base, Console& notices)
    : transaction_(transaction), base_(base), notices_(notices), queues_(transaction, base.names_, notices)
{
}

namespace {

// Out of the way of the steps that go through: a refusal is a fault of the
// program, met once if ever.
[[noreturn, gnu::noinline, gnu::cold]] void run_state_broken(TransactionState state, const char* what)
{
    throw TransactionMisuse(std::string("run transaction: ") + state_name(state) + " but " + what);
}

[[noreturn, gnu::noinline, gnu::cold]] void run_refused(const char* step, const char* why)
{
    throw TransactionMisuse(std::string("run transaction: ") + step + why);
}

}  // namespace

void RunTransaction::check_state() const
{
    if (in_message_ != transaction_.in_savepoint()) [[unlikely]]
        run_state_broken(state(), "a message in hand and the savepoint disagree");
    if (written_back_ && completed_ == 0) [[unlikely]]
        run_state_broken(state(), "written back without a completed message");
    if (in_message_ && written_back_) [[unlikely]]
        run_state_broken(state(), "a message in hand after the write-back");
}

void RunTransaction::require(std::initializer_list<TransactionState> allowed, const char* step) const
{
    check_state();
    const TransactionState now = state();
    for (TransactionState state : allowed)
        if (state == now)
            return;
    run_refused(step, (std::string(" while ") + state_name(now)).c_str());
}

void RunTransaction::require_message(const char* step) const
{
    require({TransactionState::open, TransactionState::changing}, step);
    if (!in_message_) [[unlikely]]
        run_refused(step, " outside a message");
}

void RunTransaction::notice(const std::string& line) noexcept
{
    notices_.write("veldorin: " + line + "\n");
}

void RunTransaction::recover_interrupted_run(const std::vector<FileIdentity>& made_by_this_run)
{
    require({TransactionState::idle}, "recover_interrupted_run()");
    JudgeOptions options;
    options.made_by_this_run = made_by_this_run;
    // The directory as the run listed it serves the judging too.
    options.names = &base_.names_;
    const JournalRecovery recovery = transaction_.recover(options);
    // A journal dealt with may have removed or renamed entries.
    if (recovery.found())
        base_.names_.forget_listings();
    for (const std::string& note : recovery.run_notes())
        notice(note);
    // The notes said what could not be done, each once.
    if (!recovery.failures.empty())
        fail_file(ErrorKind::file, "Error when writing to file <%s>!", JOURNAL_FILE_NAME);
    if (recovery.stops_a_run())
        fail(ErrorKind::file, format_message("Error when reading file <%s>!", JOURNAL_FILE_NAME));
}

void RunTransaction::protect(const ProtectionPlan& plan)
{
    require({TransactionState::idle}, "protect()");
    // Every FILE item's file, opened to append when the run first writes to
    // it; the journal names it by where it really lies.
    for (const std::string& path : plan.other_files) {
        if (export_files_.count(path) != 0)
            continue;
        FileSpec spec;
        spec.path = path;
        spec.role = FileRole::export_file;
        spec.opening = FileSpec::Opening::at_first_write;
        spec.sync_directory = true;
        spec.gather_limit = EXPORT_GATHER_LIMIT;
        FileId id = 0;
        (void)transaction_.open(spec, id);
        export_files_.emplace(path, id);
    }
    if (plan.empty()) {
        transaction_.begin_without_journal();
        return;
    }
    // Read before anything changes, journal or not: a run without one
    // keeps the queues in step all the same.
    queues_.load(base_.path(MSGHDR));

    transaction_.protect(MessageBase::id(MSGINFO), 0, {bytes_of(base_.info()), MSGINFO_RECORD_SIZE});
    // The index as it lay on disk, a trailing part record included.
    const std::vector<unsigned char> index = base_.index_bytes_as_loaded();
    transaction_.protect(MessageBase::id(MSGIDX), 0, index);
    for (std::size_t position : plan.headers) {
        MsgHdrRecord header;
        // A header that cannot be read now is journaled when the pass
        // rewrites it.
        if (base_.read_header(position, header).ok())
            transaction_.protect(MessageBase::id(MSGHDR), static_cast<std::uint64_t>(position) * MSGHDR_RECORD_SIZE,
                                 {bytes_of(header), MSGHDR_RECORD_SIZE});
    }
    for (std::size_t position : plan.addressees) {
        MsgToIdxRecord record;
        if (base_.read_addressee(position, record).ok())
            transaction_.protect(MessageBase::id(MSGTOIDX),
                                 static_cast<std::uint64_t>(position) * MSGTOIDX_RECORD_SIZE,
                                 {bytes_of(record), MSGTOIDX_RECORD_SIZE});
    }
    queues_.protect();

    ChangeResult made = transaction_.begin();
    if (made.ok())
        return;
    // A journal that could not be taken back would have the next run roll
    // this one back; a disk too full for the journal is too full for the
    // run, whose write-back would then fail half done. Only a directory
    // that cannot take a journal at all leaves the run to go on without
    // one, as does a file the journal could not read (the run meets that
    // file's failure where it needs it).
    const int error = made.io().error();
    if (made.file() == JOURNAL_ID &&
        (state() == TransactionState::failed || !(error == EACCES || error == EPERM || error == EROFS)))
        fail_file(ErrorKind::file, "Error when writing to file <%s>!", JOURNAL_FILE_NAME,
                  about_file(transaction_.journal_path(), made.reason() + "; nothing was changed"));
    notice(about_file(transaction_.journal_path(), made.reason()) + "; this run goes on without crash protection");
    transaction_.begin_without_journal();
}

void RunTransaction::begin_message()
{
    require({TransactionState::open, TransactionState::changing}, "begin_message()");
    if (in_message_)
        throw TransactionMisuse("run transaction: begin_message() inside a message");
    if (written_back_)
        throw TransactionMisuse("run transaction: begin_message() after the write-back");
    transaction_.begin_savepoint();
    in_message_ = true;
    base_.begin_message();
}

void RunTransaction::end_message(bool completed)
{
    require_message("end_message()");
    transaction_.release_savepoint();
    base_.end_message();
    in_message_ = false;
    queues_.settle_message(completed);
    if (!completed)
        return;
    // From now on the images hold what the files must take before the
    // commit.
    if (++completed_ == 1) {
        transaction_.hold(MessageBase::id(MSGINFO));
        transaction_.hold(MessageBase::id(MSGIDX));
    }
}

std::int16_t RunTransaction::take_message_number(int board)
{
    require_message("take_message_number()");
    return base_.take_message_number(board);
}

void RunTransaction::append_message(MsgHdrRecord& header, std::string_view prefix, const MessageText& body)
{
    require_message("append_message()");
    base_.append_message(header, prefix, body);
    // Slot i of the index and record i of MSGHDR.BBS go together.
    queues_.note_written(static_cast<std::size_t>(base_.index_count() - 1), header.msg_attr);
}

void RunTransaction::remove_from_index(std::size_t position)
{
    require_message("remove_from_index()");
    base_.remove_from_index(position);
    queues_.note_deleted(position);
}

void RunTransaction::rewrite_header(std::size_t position, const MsgHdrRecord& old_header, const MsgHdrRecord& header)
{
    require_message("rewrite_header()");
    ChangeResult written = base_.rewrite_record(MSGHDR, position, bytes_of(header), bytes_of(old_header));
    if (!written.ok())
        base_.fail_change(written);
}

void RunTransaction::rewrite_addressee(std::size_t position, const MsgToIdxRecord& record)
{
    require_message("rewrite_addressee()");
    // The old record as the run holds it: a damaged MSGTOIDX.BBS that ends
    // before or inside it leaves the transaction to read what there is, and
    // the rewrite makes the file longer, which the savepoint and the journal
    // cut back. When the old record cannot be read at all it is not
    // overwritten: the change could not be undone.
    MsgToIdxRecord old{};
    IoResult got = base_.read_addressee(position, old);
    if (!got.ok() && got.status() != IoStatus::short_count)
        base_.fail_step("Error when reading file <%s>!", MSGTOIDX, got);
    ChangeResult written = base_.rewrite_record(MSGTOIDX, position, bytes_of(record), got.ok() ? bytes_of(old) : nullptr);
    if (!written.ok())
        base_.fail_change(written);
}

FileId RunTransaction::export_file(const std::string& path, const char* step) const
{
    auto known = export_files_.find(path);
    if (known == export_files_.end())
        throw TransactionMisuse(std::string("run transaction: ") + step + " of " + path + ", which the plan did not name");
    return known->second;
}

ChangeResult RunTransaction::open_export(const std::string& path)
{
    require_message("open_export()");
    const FileId file = export_file(path, "open_export()");
    // The handle kept from an earlier message serves only while the path
    // still leads to its file; otherwise the path is opened again.
    ChangeResult checked = transaction_.check_handle(file);
    if (!checked.ok())
        return checked;
    return transaction_.open_handle(file);
}

ChangeResult RunTransaction::close_export(const std::string& path)
{
    require_message("close_export()");
    // The block goes out before the message counts as forwarded. With a
    // journal the handle stays open for the next message (open_export()
    // checks that the path still leads to it), and the commit closes it.
    const FileId file = export_file(path, "close_export()");
    if (transaction_.journaled())
        return transaction_.flush(file);
    return transaction_.close_handle(file);
}

ChangeResult RunTransaction::append_export(const std::string& path, std::string_view block)
{
    require_message("append_export()");
    return transaction_.apply(Change::append_to(export_file(path, "append_export()"),
                                                {reinterpret_cast<const unsigned char*>(block.data()), block.size()}));
}

StepFailures RunTransaction::undo_message() noexcept
{
    if (!in_message_)
        return {};
    in_message_ = false;
    queues_.settle_message(false);
    SavepointRollback files = transaction_.roll_back_savepoint();
    base_.undo_message(files);
    return files.failures;
}

void RunTransaction::write_back()
{
    require({TransactionState::changing}, "write_back()");
    if (in_message_)
        throw TransactionMisuse("run transaction: write_back() inside a message");
    if (completed_ == 0)
        throw TransactionMisuse("run transaction: write_back() without a completed message");
    base_.write_back();
    transaction_.release(MessageBase::id(MSGINFO));
    transaction_.release(MessageBase::id(MSGIDX));
    written_back_ = true;
}

std::string RunTransaction::about_change(const ChangeResult& result) const
{
    const std::string& path = transaction_.path_of(result.file());
    if (result.step() == Step::sync_directory) {
        const std::string directory = directory_of(path);
        return about_file(directory.empty() ? "." : directory, result.reason());
    }
    return about_file(path, result.reason());
}

std::optional<Error> RunTransaction::report_commit(const CommitResult& result, bool journaled) noexcept
{
    for (const ChangeResult& note : result.notes)
        queues_.notice(note.step() == Step::sync_directory ? "." : transaction_.path_of(note.file()), note.reason());
    if (result.ok())
        return std::nullopt;
    for (const ChangeResult& failed : result.failures)
        notice("could not make the run durable: " + about_change(failed));
    const ChangeResult& first = result.failures.front();
    std::optional<Error> failure;
    if (first.file() == JOURNAL_ID)
        failure.emplace(ErrorKind::file, format_message("Error when writing to file <%s>!", JOURNAL_FILE_NAME),
                        about_change(first));
    else if (first.file() < BASE_FILE_COUNT)
        failure.emplace(ErrorKind::file, format_message("Error when writing to file <%s>!", BASE_FILE_NAMES[first.file()]),
                        about_change(first));
    else
        failure.emplace(ErrorKind::file,
                        format_message("Error writing to ASCII file <%s>!", transaction_.path_of(first.file()).c_str()),
                        about_change(first));
    failure->about(transaction_.path_of(first.file()), first.io().error());
    if (!journaled)
        return failure;
    if (state() == TransactionState::rolled_back) {
        notice("the whole run was rolled back: nothing of it is kept");
        return failure;
    }
    for (const std::string& step : result.rollback_failures)
        notice("rolling back failed: " + step);
    notice(transaction_.journal_path() + " stays; the next run rolls this one back");
    return failure;
}

void RunTransaction::commit()
{
    require({TransactionState::open, TransactionState::changing}, "commit()");
    if (in_message_)
        throw TransactionMisuse("run transaction: commit() inside a message");
    (void)update_queues();
    const bool journaled = transaction_.journaled();
    // Exit 1 must mean the mail is on disk: what could not be made durable
    // is taken back.
    std::optional<Error> failure = report_commit(transaction_.commit(), journaled);
    if (failure)
        throw *failure;
}

void RunTransaction::abort() noexcept
{
    if (state() != TransactionState::open && state() != TransactionState::changing)
        return;
    StepFailures failures = undo_message();
    if (completed_ > 0 && !written_back_) {
        StepFailures written = base_.write_back_as_far_as_possible();
        failures.insert(failures.end(), written.begin(), written.end());
        transaction_.release(MessageBase::id(MSGINFO));
        transaction_.release(MessageBase::id(MSGIDX));
        written_back_ = true;
    }
    for (const std::string& step : failures)
        notice("could not put the message base back in step: " + step);
    // A run that ends early keeps its completed messages only where the
    // queues could take them too: a later run, which forwards the rest,
    // would never list them. A disk too full for the queues is taken back
    // whole, for a later run to do the whole job.
    if (failures.empty() && !update_queues() && transaction_.journaled())
        failures.push_back("the export queues could not take the messages completed");
    if (!failures.empty() && transaction_.journaled()) {
        StepFailures rollback = transaction_.roll_back();
        if (state() == TransactionState::rolled_back) {
            notice("the whole run was rolled back from " + transaction_.journal_path() +
                   ": the message base and the export files are as they were before it");
            return;
        }
        for (const std::string& step : rollback)
            notice("rolling back failed: " + step);
        notice(transaction_.journal_path() + " stays; the next run rolls this one back");
        return;
    }
    const bool journaled = transaction_.journaled();
    (void)report_commit(transaction_.commit(), journaled);
}

bool RunTransaction::update_queues() noexcept
{
    // Only a base written back holds the messages the queues would list.
    return completed_ == 0 || queues_.write();
}

}  // namespace veldorin
