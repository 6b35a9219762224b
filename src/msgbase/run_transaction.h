// A forwarding run as one transaction on the board directory: the run's
// steps (a message number taken, a message appended, an original marked or
// deleted, an export block appended) as change sets of the transaction
// (transaction/transaction.h), the message in hand as its savepoint, the
// plan of what the run may overwrite as the journal's first batch, and the
// export queues kept in step. What the sysop is told of it goes to the
// notices; a failure ends the run (throws Error) with the text of its step.
//
// The plan is known before the pass (the selection is fixed by what was
// loaded), so the journal is written and synced once; a record the plan
// missed is journaled by the transaction, with a sync of its own, before
// it is rewritten.
//
// Its state is the transaction's (state()), and within open and changing:
//
//   idle ──protect()──> open ──begin_message()──> in a message ──end_message()──> changing
//     changing ──write_back()──> written back ──commit()──> committed (or rolled back, failed)
//     any ──abort()──> committed (the completed messages kept) | rolled_back | failed
//
// Checked at every step (check_state()), so that an order of steps the run
// never takes is refused before it touches anything:
// - A message is in hand exactly while the transaction's savepoint is open.
// - Once a message was completed, MSGINFO.BBS and MSGIDX.BBS are held by
//   the transaction until they are written back: a commit before the
//   write-back is refused (the files would be out of step).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "msgbase/export_queues.h"
#include "msgbase/message_base.h"
#include "platform/console.h"
#include "records/base_records.h"
#include "transaction/transaction.h"

namespace veldorin {

// What the pass may rewrite in place and append to, known before it starts.
struct ProtectionPlan {
    // Loaded positions whose header may be rewritten, ascending.
    std::vector<std::size_t> headers;
    // Loaded positions whose addressee record may be rewritten, ascending.
    std::vector<std::size_t> addressees;
    // Files other than the base files that the run may append to.
    std::vector<std::string> other_files;
    // A header the plan could not read: the pass reads it again and, should
    // it then forward that message, journals its records as it goes, which
    // needs a journal to add them to.
    bool incomplete = false;

    // A run that can rewrite nothing changes nothing and needs no journal.
    bool empty() const { return headers.empty() && addressees.empty() && !incomplete; }
};

class RunTransaction {
public:
    // Notes for the sysop (a run without a journal, a rollback) go to
    // `notices`. `base` is open, its files taken by `transaction`.
    RunTransaction(Transaction& transaction, MessageBase& base, Console& notices);
    RunTransaction(const RunTransaction&) = delete;
    RunTransaction& operator=(const RunTransaction&) = delete;

    TransactionState state() const noexcept { return transaction_.state(); }
    // Whether a journal protects the run.
    bool journaled() const noexcept { return transaction_.journaled(); }
    // Messages forwarded and disposed of wholly.
    int messages_completed() const noexcept { return completed_; }

    // idle: a journal left by a run or repair that was cut short is rolled
    // back before this run reads anything of the base; a rollback that fails
    // ends the run with the journal in place.
    // `made_by_this_run` are the files the run made before it (a FILE
    // item's file, made while the script was read): one of them in the
    // journal's place is an export file gone since the crash.
    void recover_interrupted_run(const std::vector<FileIdentity>& made_by_this_run = {});
    // idle -> open: writes the journal of `plan`. When no journal can be
    // made the run goes on without one (and says so), unless the failed
    // journal could not be removed either: then the run ends, changing
    // nothing.
    void protect(const ProtectionPlan& plan);

    // The savepoint of one message (open or changing): a failure before
    // end_message() takes back all that the message changed.
    void begin_message();
    // `completed`: the message was forwarded and disposed of, and counts.
    void end_message(bool completed);

    // The changes a message makes, each between begin_message() and
    // end_message(); each ends the run with the text of its step when it
    // fails.
    std::int16_t take_message_number(int board);
    void append_message(MsgHdrRecord& header, std::string_view prefix, const MessageText& body);
    void append_message(MsgHdrRecord& header, std::string_view prefix, std::string_view body)
    {
        append_message(header, prefix, MessageText(std::string(body)));
    }
    void remove_from_index(std::size_t position);
    // Rewrites a loaded header in place; `old_header` is what it holds now.
    void rewrite_header(std::size_t position, const MsgHdrRecord& old_header, const MsgHdrRecord& header);
    // Rewrites a loaded addressee record in place.
    void rewrite_addressee(std::size_t position, const MsgToIdxRecord& record);
    // The export file at `path`, one of the plan's other files, is opened
    // for the message in hand to append to, and its block written once it
    // has (close_export()). With a journal the handle is kept for the run,
    // and open_export() first checks that the path still leads to the file
    // it has open, opening the path again when not, so that a file removed,
    // moved or replaced meanwhile is never written unseen; without one it
    // is opened and closed for each message.
    [[nodiscard]] ChangeResult open_export(const std::string& path);
    [[nodiscard]] ChangeResult close_export(const std::string& path);
    // Appends `block` to the export file at `path`. A long block may come in
    // parts, each appended in turn: the savepoint goes back to the size
    // before the first. The result says what failed (the file's size, the
    // write).
    [[nodiscard]] ChangeResult append_export(const std::string& path, std::string_view block);

    // After the pass: writes MSGINFO.BBS and MSGIDX.BBS back (messages were
    // completed, no message is in hand).
    void write_back();
    // Makes a run that went through durable: the queues written, every
    // changed file synced, then the journal removed (-> committed). When
    // that fails the run is taken back whole from its journal and the
    // failure of the first file that could not be synced is thrown.
    void commit();
    // After a failure, in any state: the message in hand is undone and the
    // completed ones written back and made durable; when that fails in turn,
    // the journal takes the whole run back.
    void abort() noexcept;

private:
    void check_state() const;
    void require(std::initializer_list<TransactionState> allowed, const char* step) const;
    void require_message(const char* step) const;
    void notice(const std::string& line) noexcept;
    // Takes the message in hand back; what could not be put back is listed.
    StepFailures undo_message() noexcept;
    // Before the commit: the queues take the completed messages; false when
    // one that they change could not be written.
    bool update_queues() noexcept;
    // The commit's failures said, the queues' notes among them; the failure
    // the run ends with, when it has to.
    std::optional<Error> report_commit(const CommitResult& result, bool journaled) noexcept;
    std::string about_change(const ChangeResult& result) const;
    FileId export_file(const std::string& path, const char* step) const;

    Transaction& transaction_;
    MessageBase& base_;
    Console& notices_;
    ExportQueues queues_;
    bool in_message_ = false;
    int completed_ = 0;
    bool written_back_ = false;
    // The export files the run may append to, by the path the script gave.
    std::unordered_map<std::string, FileId> export_files_;
};

}  // namespace veldorin
