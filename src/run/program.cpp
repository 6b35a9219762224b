// The run sequence and the one place where failures end the run.
#include "run/program.h"

#include <csignal>
#include <memory>
#include <new>
#include <optional>

#include "msgbase/board_pass.h"
#include "msgbase/message_base.h"
#include "run/config.h"
#include "run/failure.h"
#include "run/settings.h"
#include "run/stamps.h"
#include "run/text_format.h"
#include "script/reader.h"
#include "script/tables.h"

namespace veldorin {

namespace {

// The working storage of one run, allocated once at its start.
struct RunState {
    RunSettings settings;
    ScriptTables tables;
    MessageBase base;
};

std::unique_ptr<RunState> allocate_working_storage()
{
    try {
        return std::make_unique<RunState>();
    } catch (const std::bad_alloc&) {
        fail(LEVEL_MEMORY, "Not enough memory!");
    }
}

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

void prepare_run(RunState& state, const char* script_path)
{
    ConfigImage config;
    try {
        config = read_config_image();
    } catch (const std::bad_alloc&) {
        fail(LEVEL_MEMORY, "Not enough memory!");
    }
    init_run_settings(state.settings, config);
    read_script(script_path, state.settings, state.tables, config);
    // The CONFIG.BBS image goes here: only the script's board references use it.
}

void print_failure(Console& console, const Failure& failure)
{
    std::string date = date_stamp();
    std::string time = time_stamp();
    console.write(format_text("\n%s\n", failure.text().c_str()));
    console.write(format_text("\nProgram terminated with errorlevel %d  at  %s  %s\n",
                              failure.level(), date.c_str(), time.c_str()));
    if (failure.level() == LEVEL_SCRIPT || failure.level() == LEVEL_ARGUMENTS)
        console.write("\n\n\aHey, GUY. Come on! Read the docs!\n");
}

// Undoes the message in hand and writes the images back where that keeps the
// base consistent, closes every file, then prints the failure lines.
int end_with_failure(Console& console, RunState* state, const Failure& failure)
{
    if (state != nullptr) {
        recover_message_base(state->base);
        for (DataFile& file : state->base.files)
            file.close();
    }
    print_failure(console, failure);
    console.flush();
    return failure.level();
}

}  // namespace

int run_program(int argc, const char* const* argv, Console& console)
{
    console.write(format_text("%s     %s\n\n", VERSION_TEXT, BANNER_NOTICE));
    std::unique_ptr<RunState> state;
    // Engaged while the base is open; a failure's undo and write-back run
    // under it too, since it ends only when this function returns.
    std::optional<DeferredStopSignals> deferred;
    try {
        if (argc != 2)
            fail(LEVEL_ARGUMENTS, "Invalid amount of arguments!");
        state = allocate_working_storage();
        prepare_run(*state, argv[1]);
        const RunSettings& settings = state->settings;
        if (settings.display_log) {
            std::string date = date_stamp();
            std::string time = time_stamp();
            console.write(format_text("Process of forwarding mail startet  at   %s   %s\n",
                                      date.c_str(), time.c_str()));
        }
        deferred.emplace();
        open_message_base(state->base);
        int result = run_board_pass(settings, state->tables, state->base, console);
        close_message_base(state->base);
        deferred.reset();
        if (settings.display_log) {
            std::string date = date_stamp();
            std::string time = time_stamp();
            console.write(format_text("Process of forwarding mail finished at   %s   %s\n",
                                      date.c_str(), time.c_str()));
        }
        console.flush();
        return result;
    } catch (const std::bad_alloc&) {
        return end_with_failure(console, state.get(), Failure("Not enough memory!", LEVEL_MEMORY));
    } catch (const Failure& failure) {
        return end_with_failure(console, state.get(), failure);
    }
}

}  // namespace veldorin
