// veldorin-pack as a whole: the locks, a journal left before, the check, the
// plan, the journaled writes and the lines that tell of them.
#include "pack/run_pack.h"

#include "baseview/base_image.h"
#include "baseview/check.h"
#include "journal/journal.h"
#include "pack/apply.h"
#include "pack/plan.h"
#include "records/base_records.h"
#include "records/board_files.h"
#include "toolkit/base_change.h"
#include "toolkit/tool_frame.h"
#include "toolkit/tool_log.h"

namespace veldorin::pack {

namespace {

const ToolFrame tool("veldorin-pack");

// The end line's summary of a pack that failed or was refused.
constexpr const char* NOTHING_PACKED = "nothing was packed";

// How many of the problems of a base refused are named.
constexpr std::size_t PROBLEMS_NAMED = 3;

// The lines of the output, each also into the log: the journal found as an
// event, what was removed and mapped as details (not the kept messages,
// which follow from those, nor the summary, which the end line carries),
// and every complaint as an error.
PackOutput logged(const PackOutput& out, const ToolLog& log)
{
    PackOutput both;
    both.line = [&out, &log](const std::string& line) {
        out.line(line);
        if (line.rfind("keep: ", 0) != 0 && line.rfind("summary: ", 0) != 0)
            log.write(line.rfind("journal: ", 0) == 0 ? LogMark::event : LogMark::detail, line);
    };
    both.notice = [&out, &log](const std::string& line) {
        out.notice(line);
        log.write(LogMark::error, line);
    };
    return both;
}

int refuse_inconsistent(const BaseImage& base, const std::vector<std::string>& problems, const PackOutput& out)
{
    out.notice("the base is not consistent (" + std::to_string(problems.size()) +
               (problems.size() == 1 ? " problem" : " problems") + "), so nothing is packed");
    for (std::size_t i = 0; i < problems.size() && i < PROBLEMS_NAMED; ++i)
        out.notice("problem: " + problems[i]);
    if (problems.size() > PROBLEMS_NAMED)
        out.notice("and " + std::to_string(problems.size() - PROBLEMS_NAMED) +
                   " more, which veldorin-dump --check lists");
    out.notice(headers_cut_short(base)
                   ? "MSGHDR.BBS is cut short: veldorin-repair --salvage brings the base back in step; then run "
                     "veldorin-pack again"
                   : "veldorin-repair brings the base back in step; then run veldorin-pack again");
    return EXIT_INCONSISTENT;
}

// A pack that a stop signal ended before its commit point: taken back
// whole, or, where even that failed, left to the journal.
int stopped(int signal, const PackOutput& out, const ToolLog& log, const ChangeFailure* left = nullptr)
{
    const std::string stop = stopped_by_words(signal);
    if (left != nullptr && !left->rolled_back) {
        out.notice(stop + ": the pack could not be taken back (" + left->reason + "); " + JOURNAL_FILE_NAME +
                   " stays, and the next run of veldorin-pack, veldorin or veldorin-repair puts the base back as "
                   "it was");
        return log.end(stopped_status(signal), stop + ", pack cut short");
    }
    out.notice(stop + ": nothing was packed, the base is as it was");
    return log.end(stopped_status(signal), stop + ", " + NOTHING_PACKED);
}

}  // namespace

namespace {

int pack(const Options& options, FileSystem& disk, const PackOutput& out, const ToolLog& log,
         const StopRequest* stop)
{
    // A dry run prints what the pack would print, and fails where the pack
    // would fail, but writes nothing. The locks keep every other program
    // from reading the base half packed; a pack cut short before is put
    // back, and this one starts again from the base as it was.
    BaseSession session(disk, options.directory, options.dry_run, tool.program(), stop);
    FileSystem& files = session.files();
    const std::string& directory = options.directory;
    const JournalRecovery& recovery = session.recover();
    if (!recovery.failures.empty()) {
        out.notice(recovery.complaint());
        return log.end(EXIT_TROUBLE, NOTHING_PACKED);
    }
    if (recovery.found())
        out.line("journal: " + recovery.done());
    if (recovery.judgement.verdict == JournalJudgement::Verdict::held) {
        out.notice(recovery.held_note("nothing is packed"));
        return log.end(EXIT_INCONSISTENT, NOTHING_PACKED);
    }
    if (recovery.judgement.verdict == JournalJudgement::Verdict::set_aside && recovery.judgement.unsafe) {
        out.notice(recovery.unsafe_note("nothing is packed", "run veldorin-pack again"));
        return log.end(EXIT_INCONSISTENT, NOTHING_PACKED);
    }
    if (const int signal = session.stop_pending())
        return stopped(signal, out, log);

    BaseImage base = read_base_image(files, directory);
    const std::vector<std::string> problems = check_base(base);
    if (!problems.empty())
        return log.end(refuse_inconsistent(base, problems, out), NOTHING_PACKED);
    // A queue the pack cannot map would send the tosser to the wrong messages.
    for (std::size_t q = 0; q < base.queues.size(); ++q)
        if (base.queues[q].present && !base.queues[q].readable())
            throw Error(ErrorKind::file, std::string(EXPORT_QUEUE_NAMES[q]) + ": cannot be read: " + base.queues[q].error);
    const SideFile lastread = options.renumber ? read_lastread(files, directory) : SideFile{};
    const std::string refusal = pack_refusal(base, lastread, options.renumber);
    if (!refusal.empty()) {
        out.notice("nothing is packed: " + refusal);
        return log.end(EXIT_INCONSISTENT, NOTHING_PACKED);
    }
    if (lastread.present && lastread.file.size() % LASTREAD_USER_SIZE != 0)
        out.notice(std::string(LASTREAD_FILE_NAME) + ": " + std::to_string(lastread.file.size()) +
                   " bytes, not a whole number of " + std::to_string(LASTREAD_USER_SIZE) +
                   "-byte user records: every pointer it holds whole is mapped" +
                   (lastread.file.size() % 2 != 0 ? ", and its odd last byte stays as it is" : ""));

    const PackPlan plan = plan_pack(base, lastread, options.renumber);
    if (!plan.nothing_to_pack()) {
        if (const auto failed = apply_pack(files, directory, plan, stop)) {
            if (failed->stopped_by != 0)
                return stopped(failed->stopped_by, out, log, &*failed);
            out.notice(failed->file + ": cannot " + failed->step + ": " + failed->reason +
                       (failed->rolled_back ? "; nothing was changed"
                                            : "; " + std::string(JOURNAL_FILE_NAME) +
                                                  " stays, and the next run of veldorin-pack, veldorin or "
                                                  "veldorin-repair puts the base back as it was"));
            return log.end(EXIT_TROUBLE, failed->rolled_back ? NOTHING_PACKED : "pack cut short");
        }
    }
    std::string summary;
    plan_lines(plan, options.dry_run, [&](const std::string& line) {
        out.line(line);
        if (line.rfind("summary: ", 0) == 0)
            summary = line.substr(std::string("summary: ").size());
    });
    // A stop that came during the commit or since finds the pack made whole.
    if (const int signal = session.stop_pending()) {
        if (plan.nothing_to_pack() || options.dry_run)
            return stopped(signal, out, log);
        out.notice(stopped_by_words(signal) + " after the pack was committed: the base is packed");
        return log.end(stopped_status(signal), stopped_by_words(signal) + " after the pack: " + summary);
    }
    return log.end(plan.nothing_to_pack() ? EXIT_NOTHING_TO_PACK : EXIT_PACKED, summary);
}

}  // namespace

int run_pack(const Options& options, FileSystem& disk, const PackOutput& out, const StopRequest* stop)
{
    // A dry run writes nothing, and so logs nothing.
    const ToolLog log(out.log, options.dry_run, tool.program(), options.directory);
    const PackOutput both = logged(out, log);
    try {
        return pack(options, disk, both, log, stop);
    } catch (const Error& error) {
        // The tool frame says it on standard error; the log keeps it too.
        log.write(LogMark::error, error.what());
        log.end(EXIT_TROUBLE, NOTHING_PACKED);
        throw;
    }
}

int pack_main(int argc, const char* const* argv, FileSystem& files, const PackOutput& out,
              const StopRequest* stop)
{
    return tool.run([&] {
        Options options = parse_options(argc, argv);
        if (options.mode == Mode::help || options.mode == Mode::version) {
            std::string text = options.mode == Mode::help ? usage_text() : tool.version_text();
            text.pop_back();  // out.line() ends the line
            out.line(text);
            return EXIT_NOTHING_TO_PACK;
        }
        return run_pack(options, files, out, stop);
    });
}

}  // namespace veldorin::pack
