// Stop signals turned into a flag.
#include "platform/stop_signals.h"

#include <unistd.h>

#include <cstdlib>

namespace veldorin {

namespace {

constexpr int STOP_SIGNALS[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A signal handler may only store into an object of this type.
volatile std::sig_atomic_t pending_signal = 0;

extern "C" void note_stop(int signal)
{
    if (pending_signal == 0)
        pending_signal = signal;
}

}  // namespace

StopSignals::StopSignals()
{
    pending_signal = 0;
    struct sigaction action {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    // Interrupted calls start again: nothing of a run blocks (files are
    // opened without blocking, the lock is polled), and a console write cut
    // short by a signal would lose its text.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 4; ++i)
        sigaction(STOP_SIGNALS[i], &action, &previous_[i]);
}

StopSignals::~StopSignals()
{
    for (int i = 0; i < 4; ++i)
        sigaction(STOP_SIGNALS[i], &previous_[i], nullptr);
}

int StopSignals::pending() const
{
    return pending_signal;
}

const char* signal_name(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGQUIT:
        return "SIGQUIT";
    default:
        return "a signal";
    }
}

void end_by_signal(int signal)
{
    std::signal(signal, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    // SIGQUIT and the others end the process by default; should one not, the
    // exit status still says how the run ended.
    _exit(128 + signal);
}

}  // namespace veldorin
