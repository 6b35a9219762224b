// The run sequence and the one place where failures end the run.
#include "program/program.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "forward/board_pass.h"
#include "msgbase/message_base.h"
#include "platform/dos_names.h"
#include "platform/failure.h"
#include "platform/format.h"
#include "platform/stamps.h"
#include "platform/version.h"
#include "program/config_intake.h"
#include "script/reader.h"
#include "script/settings.h"
#include "script/tables.h"

namespace veldorin {

namespace {

constexpr const char* BANNER_NOTICE = "QuickBBS mail forwarder for FidoNet";

// The working storage of one run, allocated once at its start.
struct RunState {
    RunState(FileSystem& files, bool plain_record_access)
        : names(files), base(files, names, plain_record_access)
    {
    }
    DosNames names;
    RunSettings settings;
    ScriptTables tables;
    MessageBase base;
};

// Holds back the signals that end a run from a terminal or a shutdown while
// the message base is open: a run stopped between two writes of a message,
// or before the write-back, would leave the base out of step. A signal that
// came meanwhile takes effect once the files are closed.
class DeferredStopSignals {
public:
    DeferredStopSignals()
    {
        sigset_t stop;
        sigemptyset(&stop);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaddset(&stop, signal);
        sigprocmask(SIG_BLOCK, &stop, &previous_);
    }
    ~DeferredStopSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    DeferredStopSignals(const DeferredStopSignals&) = delete;
    DeferredStopSignals& operator=(const DeferredStopSignals&) = delete;

private:
    sigset_t previous_;
};

void prepare_run(RunState& state, FileSystem& files, const char* script_path)
{
    std::unique_ptr<ConfigRecord> config = read_config(files, state.names);
    init_run_settings(state.settings, *config);
    ScriptContext context(state.settings, state.tables, *config, files, state.names);
    read_script(script_path, context);
    // The CONFIG.BBS image goes here: only the script's board references use it.
}

void print_failure(Console& console, const Failure& failure)
{
    std::string date = date_stamp();
    std::string time = time_stamp();
    console.write(format_text("\n%s\n", failure.text().c_str()));
    console.write(format_text("\nProgram terminated with errorlevel %d  at  %s  %s\n", failure.level(), date.c_str(),
                              time.c_str()));
    if (failure.level() == LEVEL_SCRIPT || failure.level() == LEVEL_ARGUMENTS)
        console.write("\n\n\aHey, GUY. Come on! Read the docs!\n");
}

void tell_sysop(const std::string& line)
{
    std::fprintf(stderr, "veldorin: %s\n", line.c_str());
}

// Undoes the message in hand and writes the images back where that keeps the
// base consistent, closes every file, then prints the failure lines.
int end_with_failure(Console& console, RunState* state, const Failure& failure)
{
    if (state != nullptr) {
        StepFailures failures = recover_message_base(state->base);
        close_quietly(state->base);
        for (const std::string& step : failures)
            tell_sysop("could not put the message base back in step: " + step);
    }
    print_failure(console, failure);
    console.flush();
    return failure.level();
}

// Whatever the failure, the undo, the write-back and the closing must happen;
// a handler that fails in turn leaves only the errorlevel.
int end_safely(Console& console, RunState* state, const Failure& failure)
{
    try {
        return end_with_failure(console, state, failure);
    } catch (...) {
        return failure.level();
    }
}

}  // namespace

int run_program(int argc, const char* const* argv, Console& console, RunEnvironment& environment)
{
    std::unique_ptr<RunState> state;
    // Engaged while the base is open; a failure's undo and write-back run
    // under it too, since it ends only when this function returns.
    std::optional<DeferredStopSignals> deferred;
    try {
        console.write(format_text("%s     %s\n\n", VELDORIN_VERSION_TEXT, BANNER_NOTICE));
        if (argc != 2)
            fail(LEVEL_ARGUMENTS, "Invalid amount of arguments!");
        try {
            state = std::make_unique<RunState>(environment.files, environment.plain_record_access);
        } catch (const std::bad_alloc&) {
            fail(LEVEL_MEMORY, "Not enough memory!");
        }
        prepare_run(*state, environment.files, argv[1]);
        const RunSettings& settings = state->settings;
        if (settings.display_log) {
            std::string date = date_stamp();
            std::string time = time_stamp();
            console.write(
                format_text("Process of forwarding mail startet  at   %s   %s\n", date.c_str(), time.c_str()));
        }
        deferred.emplace();
        open_message_base(state->base);
        int result = run_board_pass(settings, state->tables, state->base, console);
        close_message_base(state->base);
        deferred.reset();
        if (settings.display_log) {
            std::string date = date_stamp();
            std::string time = time_stamp();
            console.write(
                format_text("Process of forwarding mail finished at   %s   %s\n", date.c_str(), time.c_str()));
        }
        console.flush();
        return result;
    } catch (const std::bad_alloc&) {
        return end_safely(console, state.get(), Failure("Not enough memory!", LEVEL_MEMORY));
    } catch (const Failure& failure) {
        return end_safely(console, state.get(), failure);
    } catch (const std::exception& error) {
        tell_sysop(std::string("internal error: ") + error.what());
        return end_safely(console, state.get(), Failure("Not enough memory!", LEVEL_MEMORY));
    } catch (...) {
        tell_sysop("internal error");
        return end_safely(console, state.get(), Failure("Not enough memory!", LEVEL_MEMORY));
    }
}

}  // namespace veldorin
