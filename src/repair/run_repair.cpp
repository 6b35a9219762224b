// veldorin-repair as a whole: a journal left before, the plan, its journaled
// edits and the lines that tell of them.
#include "repair/run_repair.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "baseview/base_image.h"
#include "baseview/board_file.h"
#include "journal/journal.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/event_log.h"
#include "platform/format.h"
#include "platform/stamps.h"
#include "platform/version.h"
#include "records/base_records.h"
#include "records/board_files.h"
#include "repair/apply.h"
#include "repair/options.h"
#include "repair/plan.h"
#include "toolkit/base_change.h"
#include "toolkit/tool_frame.h"
#include "toolkit/tool_log.h"

namespace veldorin::repair {

namespace {

const ToolFrame tool("veldorin-repair");

// What a repair did, in the log the forwarding runs write too: its start,
// each change made and each damage left, and its end with the exit status.
class RepairLog : public ToolLog {
public:
    RepairLog(EventLog& log, const Options& options)
        : ToolLog(&log, options.dry_run || !log.active(), tool.program(), options.directory)
    {
    }
    void failed(const std::string& complaint) const
    {
        write(LogMark::error, complaint);
        end(EXIT_TROUBLE, "nothing was repaired");
    }
};

// The journal `path` names when it is one of the board in `directory`:
// VELDORIN.JNL or one set aside, in that very directory, found in any case
// as DOS software names it; "" when it is anything else. --apply-journal
// and --discard-journal remove the file they are given, so a slip of the
// keyboard (MSGHDR.BBS, a journal of another board) must not reach them.
std::string board_journal_named(FileSystem& files, const std::string& directory, const std::string& path)
{
    const std::string name = to_upper_ascii(path.substr(path.find_last_of('/') + 1));
    if (!is_own_file_name(name) || name == LOCK_FILE_NAME || name.rfind(std::string(LOCK_FILE_NAME) + ".", 0) == 0)
        return "";
    const std::string parent = directory_of(path);
    const PathStatus in = files.status(parent.empty() ? "." : parent);
    const PathStatus board = files.status(directory.empty() ? "." : directory);
    if (!in.exists || !board.exists || !in.directory || !(in.identity == board.identity))
        return "";
    DosNames names(files);
    const std::string found = names.find_entry(parent, name);
    return found.empty() ? path : join_path(parent, found);
}

// The refusal of a journal option naming anything but a board journal.
int refuse_journal_option(const std::string& path, const char* what, RepairLog& log)
{
    const std::string complaint = about_file(
        path, std::string("cannot be ") + what + ": it is neither the board's " + JOURNAL_FILE_NAME +
                  " nor a journal set aside beside it (" + SET_ASIDE_STEM + "01 to " + SET_ASIDE_STEM + "99)");
    log.failed(complaint);
    return tool.complain(complaint);
}

// --apply-journal: the journal the sysop vouches for rolled back and
// removed, nothing else repaired.
int apply_journal(const Options& options, BaseSession& session, RepairLog& log)
{
    JudgeOptions vouched;
    vouched.path = options.apply_journal;
    vouched.vouched = true;
    const JournalRecovery& recovery = session.recover(vouched);
    if (!recovery.failures.empty()) {
        const std::string complaint = recovery.judgement.verdict == JournalJudgement::Verdict::applies
                                          ? recovery.complaint()
                                          : recovery.failures.front();
        (void)tool.complain(complaint);
        log.write(LogMark::error, complaint);
        return log.end(EXIT_DAMAGE_LEFT, "the journal was not applied");
    }
    const std::string& name = options.apply_journal;
    const std::string line =
        recovery.judgement.verdict == JournalJudgement::Verdict::applies && recovery.changed
            ? name + ": rolled back as vouched for (" + count_of(recovery.files, "file", "files") + "), and removed"
            : name + ": nothing to put back, removed";
    tool.print("change: " + line + "\n");
    log.write(LogMark::event, "change: " + line);
    std::string summary = recovery.changed ? "summary: 1 change " + std::string(options.dry_run ? "to make" : "made") +
                                                 ", the journal applied"
                                           : "summary: nothing was to put back, the journal removed";
    if (options.dry_run)
        summary += " (dry run, nothing written)";
    tool.print(summary + "\n");
    return log.end(recovery.changed ? EXIT_REPAIRED : EXIT_NOTHING_TO_REPAIR, summary.substr(summary.find(' ') + 1));
}

// A repair that a stop signal ended: `line` says what became of the base,
// the log's end line `summary`.
int stopped(int signal, const std::string& line, const std::string& summary, const RepairLog& log)
{
    const std::string stop = stopped_by_words(signal);
    (void)tool.complain(stop + line);
    log.write(LogMark::error, stop + line);
    return log.end(stopped_status(signal), stop + summary);
}

// Stopped before its commit point: taken back whole, or, where even that
// failed, left to the journal. The rollback of a journal found is told all
// the same: it was made.
int stopped_before_commit(int signal, const std::string& rollback_line, const ChangeFailure* left,
                          const RepairLog& log)
{
    if (!rollback_line.empty()) {
        tool.print("change: " + rollback_line + "\n");
        log.write(LogMark::event, "change: " + rollback_line);
    }
    if (left != nullptr && !left->rolled_back)
        return stopped(signal,
                       ": the repair could not be taken back (" + left->reason + "); " + JOURNAL_FILE_NAME +
                           " stays, and the next run rolls the repair back",
                       ", repair cut short", log);
    return stopped(signal, ": nothing was repaired, the base is as it was", ", nothing was repaired", log);
}

int repair(const Options& options, FileSystem& disk, RepairLog& log, const StopRequest* stop)
{
    // A dry run fails where the repair would fail (a base file or the
    // directory that could not be written), but writes nothing.
    BaseSession session(disk, options.directory, options.dry_run, tool.program(), stop);
    FileSystem& files = session.files();
    const std::string& directory = options.directory;
    if (const int signal = session.stop_pending())
        return stopped_before_commit(signal, "", nullptr, log);
    Options journal_options = options;
    for (auto [journal, what] : {std::pair{&journal_options.apply_journal, "applied"},
                                 std::pair{&journal_options.discard_journal, "discarded"}}) {
        if (journal->empty())
            continue;
        std::string named = board_journal_named(files, directory, *journal);
        if (named.empty())
            return refuse_journal_option(*journal, what, log);
        *journal = std::move(named);
    }
    if (!journal_options.apply_journal.empty())
        return apply_journal(journal_options, session, log);
    // --discard-journal: the sysop's decision, made before the journal
    // found is judged, so that the one discarded is never applied.
    std::string discarded;
    if (!journal_options.discard_journal.empty()) {
        const std::string& journal = journal_options.discard_journal;
        IoResult removed = files.entry_exists(journal) ? files.remove(journal) : IoResult::failure(ENOENT);
        if (removed.ok())
            removed = files.sync_directory(directory_of(journal));
        if (!removed.ok()) {
            const std::string complaint = about_file(journal, "cannot be discarded: " + removed.reason());
            log.failed(complaint);
            return tool.complain(complaint);
        }
        discarded = journal + ": discarded without being rolled back; a message the run it records had in hand "
                              "may be forwarded again";
    }
    // A journal found that may not be applied is set aside, and the repair
    // goes on with the base as it is, which is what it is for; one that may
    // be a run's record stops the repair as it stops every run.
    const JournalRecovery& recovery = session.recover();
    if (!recovery.failures.empty()) {
        const std::string complaint = recovery.complaint();
        log.failed(complaint);
        return tool.complain(complaint);
    }
    if (recovery.judgement.verdict == JournalJudgement::Verdict::held) {
        const std::string complaint = recovery.held_note("nothing is repaired");
        (void)tool.complain(complaint);
        log.write(LogMark::error, complaint);
        return log.end(EXIT_DAMAGE_LEFT, "nothing was repaired");
    }
    const std::string rollback_line = recovery.done();
    if (const int signal = session.stop_pending())
        return stopped_before_commit(signal, rollback_line, nullptr, log);
    // MSGTXT.BBS read through and only its size kept, unless the plan
    // compares texts or cuts the file: then its bytes are read into memory.
    BaseImage base = read_base_image(files, directory, false);
    if (plan_reads_text(base))
        base.text_file = read_board_file(files, directory, "MSGTXT.BBS");

    RepairPlan plan = plan_repair(base, options.salvage);
    if (!plan.changes.empty()) {
        if (const auto failed = apply_repair(files, directory, plan, base, stop)) {
            if (failed->stopped_by != 0)
                return stopped_before_commit(failed->stopped_by, rollback_line, &*failed, log);
            const std::string complaint =
                failed->file + ": cannot " + failed->step + ": " + failed->reason +
                (failed->rolled_back ? "; nothing was changed"
                                     : "; " + std::string(JOURNAL_FILE_NAME) +
                                           " stays, and the next run rolls the repair back");
            log.failed(complaint);
            return tool.complain(complaint);
        }
    }
    if (!rollback_line.empty())
        plan.changes.insert(plan.changes.begin(), RepairChange{rollback_line, {}});
    if (!discarded.empty())
        plan.changes.insert(plan.changes.begin(), RepairChange{discarded, {}});
    for (const RepairChange& change : plan.changes) {
        tool.print("change: " + change.line + "\n");
        log.write(LogMark::event, "change: " + change.line);
    }
    for (const std::string& damage : plan.damages) {
        tool.print("damage: " + damage + "\n");
        log.write(LogMark::error, "damage: " + damage);
    }
    const std::string summary = repair_summary(plan, options.dry_run);
    tool.print(summary + "\n");
    for (const std::string& line : salvage_lines(plan)) {
        tool.complain(line);
        log.write(LogMark::detail, line);
    }
    int status = !plan.damages.empty() ? EXIT_DAMAGE_LEFT
                                       : plan.changes.empty() ? EXIT_NOTHING_TO_REPAIR : EXIT_REPAIRED;
    // A stop that came during the commit or since finds the repair made whole.
    if (const int signal = session.stop_pending()) {
        if (plan.changes.empty() || options.dry_run)
            return stopped(signal, ": nothing was repaired, the base is as it was", ", nothing was repaired", log);
        return stopped(signal, " after the repair was committed: every change listed is made",
                       " after the repair: " + summary.substr(summary.find(' ') + 1), log);
    }
    return log.end(status, summary.substr(summary.find(' ') + 1));
}

int run(const Options& options, FileSystem& disk, EventLog& event_log, const StopRequest* stop)
{
    RepairLog log(event_log, options);
    try {
        return repair(options, disk, log, stop);
    } catch (const Error& error) {
        // The tool frame says it on standard error; the log keeps it too.
        log.failed(error.what());
        throw;
    }
}

}  // namespace

int repair_main(int argc, const char* const* argv, FileSystem& files, EventLog& log, const StopRequest* stop)
{
    return tool.run([&] {
        Options options = parse_options(argc, argv);
        if (options.mode == Mode::help) {
            tool.print(usage_text());
            return EXIT_NOTHING_TO_REPAIR;
        }
        if (options.mode == Mode::version) {
            tool.print(tool.version_text());
            return EXIT_NOTHING_TO_REPAIR;
        }
        return run(options, files, log, stop);
    });
}

}  // namespace veldorin::repair
