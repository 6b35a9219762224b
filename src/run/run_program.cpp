// The run sequence and the one place where failures end the run.
#include "run/run_program.h"

#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "forward/board_pass.h"
#include "locks/lock_notes.h"
#include "msgbase/message_base.h"
#include "msgbase/run_transaction.h"
#include "platform/dos_names.h"
#include "platform/error.h"
#include "platform/file_lock.h"
#include "platform/format.h"
#include "platform/stamps.h"
#include "platform/version.h"
#include "run/config_intake.h"
#include "run/errorlevels.h"
#include "run/run_log.h"
#include "run/usage.h"
#include "records/base_records.h"
#include "records/board_files.h"
#include "script/file_item.h"
#include "script/reader.h"
#include "script/settings.h"
#include "script/tables.h"

namespace veldorin {

namespace {

constexpr const char* BANNER_NOTICE = "QuickBBS mail forwarder for FidoNet";
// The console's failure text for a fault of the program itself; what the
// fault was goes to standard error.
constexpr const char* INTERNAL_ERROR_TEXT = "Internal error!";

// The working storage of one run, allocated once at its start.
struct RunState {
    RunState(FileSystem& files, bool plain_record_access, Console& notices)
        : files(files),
          names(files),
          lock(files, ""),
          changes(files, ""),
          base(changes, names, plain_record_access),
          transaction(changes, base, notices)
    {
    }
    FileSystem& files;
    DosNames names;
    RunSettings settings;
    ScriptTables tables;
    // The files the script's FILE items made, which a journal found may name.
    std::vector<MadeFile> made_files;
    // Another program held the base's lock until the run gave up waiting (a
    // stop signal, the wait's limit).
    bool kept_waiting = false;
    // Ends after the base is closed, whichever way the run ends.
    BaseLock lock;
    // The one way the run changes the board directory's files.
    Transaction changes;
    MessageBase base;
    RunTransaction transaction;
};

void prepare_run(RunState& state, const char* script_path, Console& notices)
{
    std::unique_ptr<ConfigRecord> config = read_config(state.files, state.names);
    init_run_settings(state.settings, *config);
    ProtectedFiles protect;
    protect.add(state.files, state.names.board_file_path(CONFIG_FILE_NAME));
    for (const char* name : BASE_FILE_NAMES)
        protect.add(state.files, state.names.board_file_path(name));
    protect.add(state.files, JOURNAL_FILE_NAME);
    protect.keep_own_names_in("");
    protect.add(state.files, script_path);
    ScriptContext context(state.settings, state.tables, *config, state.files, state.names);
    context.protected_files = &protect;
    context.made_files = &state.made_files;
    // A number the script language reads as another value than written is
    // said as the script is read; the run goes on with the value read.
    context.note = [&notices](const std::string& line) { notices.write("veldorin: " + line + "\n"); };
    read_script(script_path, context);
    // The files the FILE items made, durable before any journal names them.
    sync_made_files(state.files, state.made_files);
    // The CONFIG.BBS image goes here: only the script's board references use it.
}

// Whether the run ends having changed nothing of the board directory but
// made the FILE items' files: it never began its transaction, took it back
// whole, or committed it with no message forwarded. A transaction that
// failed leaves its journal, which may name those files, for the next run.
bool changed_nothing(const RunState& state)
{
    switch (state.transaction.state()) {
    case TransactionState::idle:
    case TransactionState::rolled_back:
        return true;
    case TransactionState::committed:
        return state.transaction.messages_completed() == 0;
    default:
        return false;
    }
}

// A run that changed nothing takes back the empty files its FILE items made,
// so that it leaves the directory as it found it, as its lines say; while it
// holds the base's lock, when it took it. Not after waiting in vain for
// another program's lock: a second run may be waiting behind it, which found
// those files when it read its script and counts on them.
void remove_unused_made_files(RunState& state)
{
    if (!state.kept_waiting && changed_nothing(state))
        remove_made_files(state.files, state.made_files);
}

// The files the log may not be, as far as the run knows them: the board's
// own, the script, and the export files of the FILE items read so far.
LogGuard log_guard(const RunState* state, int argc, const char* const* argv)
{
    LogGuard guard{"", is_board_file_name, {}};
    if (argc == 2)
        guard.named.push_back({argv[1], std::string("the script ") + argv[1]});
    if (state != nullptr)
        for (int n = 0; n < state->tables.name_entry_count; ++n) {
            const NameEntry& name = state->tables.name_table[static_cast<std::size_t>(n)];
            if (name.file_valid)
                guard.named.push_back(
                    {name.file_system_path, name.file_system_path + ", the file of the script's FILE " + name.file_path});
        }
    return guard;
}

// The console's text of a failure: what the message buffer holds of it.
std::string console_text(const Error& error)
{
    std::string text = error.text();
    if (text.size() > MESSAGE_BUFFER_CHARS)
        text.resize(MESSAGE_BUFFER_CHARS);
    return text;
}

void print_failure(Console& console, const std::string& text, int level)
{
    std::string date = date_stamp();
    std::string time = time_stamp();
    console.write(format_text("\n%s\n", text.c_str()));
    console.write(
        format_text("\nProgram terminated with errorlevel %d  at  %s  %s\n", level, date.c_str(), time.c_str()));
    if (level == LEVEL_SCRIPT || level == LEVEL_ARGUMENTS)
        console.write("\n\n\aHey, GUY. Come on! Read the docs!\n");
}

// The failure's own lines for the sysop come first, as what happened first:
// the undo and write-back it causes say what they did after them.
int end_with_failure(Console& console, Console& notices, RunState* state, const Error& error, RunLog& log)
{
    const int level = errorlevel_of(error.kind());
    const std::string text = console_text(error);
    log.failed(text);
    for (const std::string& detail : error.details()) {
        std::string line = "veldorin: ";
        line += detail;
        line += '\n';
        notices.write(line);
    }
    bool taken_back = false;
    if (state != nullptr) {
        state->transaction.abort();
        remove_unused_made_files(*state);
        state->base.close_quietly();
        TransactionState ended = state->transaction.state();
        taken_back = ended == TransactionState::rolled_back || ended == TransactionState::failed;
    }
    print_failure(console, text, level);
    log.end(level, taken_back);
    console.flush();
    notices.flush();
    return level;
}

// Whatever the failure, the undo, the write-back and the closing must happen;
// a handler that fails in turn leaves only the errorlevel.
int end_safely(Console& console, Console& notices, RunState* state, const Error& error, RunLog& log)
{
    try {
        return end_with_failure(console, notices, state, error, log);
    } catch (...) {
        return errorlevel_of(error.kind());
    }
}

// A fault of the program itself says on the console only that it was one;
// what it was goes to standard error.
Error as_internal_error(const std::string& what)
{
    return Error(ErrorKind::internal, INTERNAL_ERROR_TEXT, "internal error" + (what.empty() ? "" : ": " + what));
}

// The run holds the base's locks from opening the base until closing it,
// its undo and write-back included.
LockOutcome lock_base(RunState& state, std::chrono::milliseconds wait, const StopRequest& stop, Console& notices)
{
    auto say = [&notices](const std::string& line) {
        notices.write("veldorin: " + line + "\n");
        notices.flush();
    };
    return state.changes.take_lock(state.lock, MessageBase::id(MSGINFO), LockKind::write, wait, &stop,
                                   lock_notes(say, state.base.path(MSGINFO), wait, LockWording::run));
}

// --help and --version, when no file of that name is there to be the
// script; false when the run is to go on.
bool answered_option(int argc, const char* const* argv, Console& console, FileSystem& files)
{
    if (argc != 2)
        return false;
    Asked asked = asked_by(argv[1]);
    if (asked == Asked::run || files.entry_exists(argv[1]))
        return false;
    console.write(asked == Asked::help ? usage_text() : version_text());
    console.flush();
    return true;
}

// The start of a run: the banner, the command line, the working storage,
// CONFIG.BBS and the script, and the start line.
void start_run(int argc, const char* const* argv, Console& console, RunEnvironment& environment, Console& notices,
               std::unique_ptr<RunState>& state, RunLog& log)
{
    console.write(format_text("%s     %s\n\n", VELDORIN_VERSION_TEXT, BANNER_NOTICE));
    log.begin(argc == 2 ? argv[1] : nullptr);
    if (argc != 2)
        fail(ErrorKind::command_line, "Invalid amount of arguments!", USAGE_NOTE);
    try {
        state = std::make_unique<RunState>(environment.files, environment.plain_record_access, notices);
    } catch (const std::bad_alloc&) {
        fail(ErrorKind::memory, "Not enough memory!");
    }
    prepare_run(*state, argv[1], notices);
    log.guard();
    if (state->settings.display_log) {
        std::string date = date_stamp();
        std::string time = time_stamp();
        console.write(format_text("Process of forwarding mail startet  at   %s   %s\n", date.c_str(), time.c_str()));
    }
}

// Opens the base and takes its locks; false when a stop signal came while
// another program held them, which ends the run as a stop does.
bool open_base(RunState& state, const RunEnvironment& environment, const StopRequest& stop, Console& notices)
{
    state.base.open();
    switch (lock_base(state, environment.lock_wait, stop, notices)) {
    case LockOutcome::held:
        return true;
    case LockOutcome::timed_out:
        state.kept_waiting = true;
        throw Error(ErrorKind::file, "Message base is locked by another program!",
                    {lock_timed_out(state.lock, state.base.path(MSGINFO), environment.lock_wait, LockWording::run),
                     lock_file_advice(state.lock, LockWording::run)});
    case LockOutcome::stopped:
        state.kept_waiting = true;
        break;
    }
    state.base.close_quietly();
    return false;
}

// The end of a run that a stop signal ended before its pass: nothing of the
// base was changed. `when` says where it stopped.
int stop_before_pass(RunState& state, int signal, const char* when, Console& console, Console& notices,
                     RunEnvironment& environment, RunLog& log)
{
    remove_unused_made_files(state);
    console.write(stop_line(signal));
    notices.write(format_text("veldorin: stopped by %s %s; nothing was forwarded\n", signal_name(signal), when));
    environment.stopped_by = signal;
    log.stopped(signal);
    console.flush();
    notices.flush();
    return 0;
}

// The end of a run that went through: the finish line, or the stop line of
// a stop signal that came late; the errorlevel.
int finish_run(const RunState& state, const PassOutcome& outcome, Console& console, Console& notices,
               RunEnvironment& environment, const StopRequest& stop, RunLog& log)
{
    const int level = outcome.completed > 0 ? LEVEL_FORWARDED : LEVEL_NOTHING_FORWARDED;
    int late_stop = outcome.stopped_by == 0 ? stop.pending() : 0;
    environment.stopped_by = outcome.stopped_by != 0 ? outcome.stopped_by : late_stop;
    if (late_stop != 0) {
        console.write(stop_line(late_stop));
        notices.write(format_text("veldorin: stopped by %s once the run was committed; everything it forwarded is "
                                  "kept\n",
                                  signal_name(late_stop)));
    } else if (state.settings.display_log && outcome.stopped_by == 0) {
        std::string date = date_stamp();
        std::string time = time_stamp();
        console.write(format_text("Process of forwarding mail finished at   %s   %s\n", date.c_str(), time.c_str()));
    }
    if (environment.stopped_by != 0)
        log.stopped(environment.stopped_by);
    else
        log.end(level, false);
    console.flush();
    notices.flush();
    return level;
}

}  // namespace

int run_program(int argc, const char* const* argv, Console& console, RunEnvironment& environment) noexcept
{
    Console quiet(nullptr);
    Console& notices = environment.notices != nullptr ? *environment.notices : quiet;
    std::unique_ptr<RunState> state;
    // A run handed no stop requests catches the stop signals itself, from
    // its start on, so that a stop signal ends it only where it can stop.
    std::optional<StopSignals> signals;
    if (environment.stop == nullptr)
        signals.emplace();
    const StopRequest* stop = environment.stop != nullptr ? environment.stop : &*signals;
    RunLog log(environment.log, environment.report, [&] { return log_guard(state.get(), argc, argv); });
    // The forwarder builds a message's record only for someone who keeps it.
    RunReport* report =
        environment.report != nullptr || (environment.log != nullptr && environment.log->active()) ? &log : nullptr;
    try {
        if (answered_option(argc, argv, console, environment.files)) {
            environment.stopped_by = stop->pending();
            return 0;
        }
        start_run(argc, argv, console, environment, notices, state, log);
        if (const int signal = stop->pending())
            return stop_before_pass(*state, signal, "before the message base was opened", console, notices,
                                    environment, log);
        if (!open_base(*state, environment, *stop, notices))
            return stop_before_pass(*state, stop->pending(), "while waiting for the message base's lock", console,
                                    notices, environment, log);
        RunTransaction& transaction = state->transaction;
        std::vector<FileIdentity> made;
        for (const MadeFile& file : state->made_files)
            made.push_back(file.identity);
        transaction.recover_interrupted_run(made);
        PassOutcome outcome =
            run_board_pass(state->settings, state->tables, state->base, transaction, console, notices, *stop, report);
        transaction.commit();
        // A pass that a stop signal cut before it forwarded anything ends as
        // a stop before it does.
        if (outcome.stopped_by != 0)
            remove_unused_made_files(*state);
        state->base.close();
        return finish_run(*state, outcome, console, notices, environment, *stop, log);
    } catch (const std::bad_alloc&) {
        return end_safely(console, notices, state.get(), Error(ErrorKind::memory, "Not enough memory!"), log);
    } catch (const Error& error) {
        return end_safely(console, notices, state.get(),
                          error.kind() == ErrorKind::internal ? as_internal_error(error.text()) : error, log);
    } catch (const std::exception& error) {
        return end_safely(console, notices, state.get(), as_internal_error(error.what()), log);
    } catch (...) {
        return end_safely(console, notices, state.get(), as_internal_error(""), log);
    }
}

}  // namespace veldorin
