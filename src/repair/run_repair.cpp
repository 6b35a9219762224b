// veldorin-repair as a whole: a journal left before, the plan, its journaled
// edits and the lines that tell of them.
#include "repair/run_repair.h"

#include <cstdio>
#include <memory>
#include <string>

#include "baseview/base_image.h"
#include "baseview/board_file.h"
#include "journal/journal.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/event_log.h"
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
        : ToolLog([&log](LogMark mark, const std::string& text) { log.write(mark, text); },
                  options.dry_run || !log.active(), tool.program(), options.directory)
    {
    }
    void failed(const std::string& complaint) const
    {
        write(LogMark::error, complaint);
        end(EXIT_TROUBLE, "nothing was repaired");
    }
};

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
    // directory that could not be written), but writes nothing. A journal
    // that may not be applied is set aside, and the repair goes on with the
    // base as it is, which is what it is for.
    BaseSession session(disk, options.directory, options.dry_run, tool.program(), stop);
    FileSystem& files = session.files();
    const std::string& directory = options.directory;
    const JournalRecovery& recovery = session.recovery();
    if (!recovery.failures.empty()) {
        const std::string complaint = recovery.complaint();
        log.failed(complaint);
        return tool.complain(complaint);
    }
    const std::string rollback_line = recovery.done();
    if (const int signal = session.stop_pending())
        return stopped_before_commit(signal, rollback_line, nullptr, log);
    BaseImage base = read_base_image(files, directory);

    RepairPlan plan = plan_repair(base);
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
