// A run as a transaction on the board directory, in the manner of a
// database pager: one object owns the rollback journal, the plan of what the
// run may overwrite, the savepoint of the message in hand, and the one way
// each file is changed, so that no byte is overwritten before its old value
// is durable in the journal.
//
// Before the run changes any base file or export file, the journal holds the
// five files' sizes, MSGINFO.BBS and MSGIDX.BBS as loaded, the old bytes of
// every header and addressee record the plan says the run may rewrite, and
// the sizes of the export files it may append to. The plan is known before
// the pass (the selection is fixed by what was loaded), so the journal is
// written and synced once; a record the plan missed is added, with a sync of
// its own, before it is rewritten. At the end the changed files are synced
// and the journal removed, which commits the run.
//
// States, checked at every step (a step asked for in a state that does not
// allow it throws std::logic_error, which the run reports as an internal
// error after abort()):
//
//   idle ──protect()──> open ──begin_message()──> changing ──commit()──> committed
//                         │                          │  └─────commit()/abort()──> rolled_back | failed
//                         └──commit()/abort()────────┴──> committed | rolled_back | failed
//
// - idle: the base is loaded; nothing is journaled or changed. An earlier
//   run's journal is rolled back here, before the load.
// - open: the plan is protected (or the run goes without a journal, which
//   the sysop is told); nothing has been changed yet.
// - changing: messages are being forwarded; between begin_message() and
//   end_message() every change is also noted for the message's undo.
// - committed: every change is durable and the journal is gone.
// - rolled_back: the journal took the whole run back and is gone.
// - failed: what is on disk stays as it is; a journal, when there was one,
//   stays for the next run to roll back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "journal/journal.h"
#include "msgbase/export_queues.h"
#include "msgbase/message_base.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "records/base_records.h"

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

enum class TransactionState : std::uint8_t { idle, open, changing, committed, rolled_back, failed };

const char* state_name(TransactionState state) noexcept;

class Transaction {
public:
    // Notes for the sysop (a run without a journal, a rollback) go to
    // `notices`. The journal is JOURNAL_FILE_NAME in the current directory.
    Transaction(MessageBase& base, Console& notices);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    TransactionState state() const noexcept { return state_; }
    // Whether a journal protects the run.
    bool journaled() const noexcept { return journal_.active(); }
    // Messages forwarded and disposed of wholly.
    int messages_completed() const noexcept { return completed_; }

    // idle: a journal left by a run or repair that was cut short is rolled
    // back before this run reads anything of the base; a rollback that fails
    // ends the run with the journal in place.
    void recover_interrupted_run();
    // idle -> open: writes the journal of `plan`. When no journal can be
    // made the run goes on without one (and says so), unless the failed
    // journal could not be removed either: then the run ends, changing
    // nothing.
    void protect(const ProtectionPlan& plan);

    // The savepoint of one message (open or changing -> changing): a failure
    // before end_message() takes back all that the message changed.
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
    // Rewrites a loaded header in place, its old bytes journaled first.
    void rewrite_header(std::size_t position, const MsgHdrRecord& old_header, const MsgHdrRecord& header);
    // Rewrites a loaded addressee record in place; its old bytes are read
    // here, journaled and kept for the undo first.
    void rewrite_addressee(std::size_t position, const MsgToIdxRecord& record);
    // Appends `block` to the export file at `path`, open for appending, and
    // notes its old size for the undo. Without that size nothing is written:
    // the failure is then the size query's. A long block may come in parts,
    // each appended in turn to the one file of the message: the undo goes
    // back to the size before the first.
    [[nodiscard]] IoResult append_export(const std::string& path, File& file, std::string_view block);

    // After the pass: writes MSGINFO.BBS and MSGIDX.BBS back (messages were
    // completed, no message is in hand).
    void write_back();
    // Makes a run that went through durable: every changed file synced, then
    // the journal removed (-> committed). When that fails the run is taken
    // back whole from its journal and the failure of the first file that
    // could not be synced is thrown.
    void commit();
    // After a failure, in any state: the message in hand is undone and the
    // completed ones written back and made durable; when that fails in turn,
    // the journal takes the whole run back.
    void abort() noexcept;

private:
    void require(std::initializer_list<TransactionState> allowed, const char* step) const;
    void require_message(const char* step) const;
    // Before a loaded record is rewritten in place: its old bytes must be in
    // the journal.
    void journal_old_bytes(BaseFile which, std::uint64_t offset, const unsigned char* old_bytes, std::size_t count);
    // What the journal's first batch holds, read from the files.
    [[nodiscard]] IoResult gather_journal(const ProtectionPlan& plan);
    StepFailures undo_message() noexcept;
    struct Durability;
    Durability make_durable() noexcept;
    // Takes the whole run back from the journal and removes it (->
    // rolled_back), or leaves it for the next run (-> failed), saying which.
    void roll_back_run(const std::string& success_notice) noexcept;
    void notice(const std::string& line) noexcept;

    // Before the journal is removed: the queues take the completed messages.
    void update_queues() noexcept;

    MessageBase& base_;
    Console& notices_;
    Journal journal_;
    ExportQueues queues_;
    TransactionState state_ = TransactionState::idle;
    bool in_message_ = false;
    int completed_ = 0;
    bool written_back_ = false;
    // The export files appended to, in the order first appended to, for the
    // commit's syncs.
    std::vector<std::string> appended_files_;
    // The sizes of export files as the run knows them (from the journal, then
    // from its own appends), so that an append's undo needs no query.
    std::unordered_map<std::string, std::uint64_t> export_sizes_;
    // The export file the message in hand appended to, with its old size.
    std::string export_path_;
    std::int64_t export_size_before_ = -1;
};

}  // namespace veldorin
