// The signals with which a terminal or a shutdown asks a run to stop: Ctrl-C
// (SIGINT), SIGTERM, SIGHUP and SIGQUIT. While a StopSignals object lives
// they only raise a flag, which the run looks at between messages, so that a
// run is never cut between two writes of a message; the run then finishes
// what it has in hand, commits, and ends by the signal.
#pragma once

#include <csignal>

namespace veldorin {

// Asked at every point where a run may stop. 0: go on; else the signal that
// asks it to stop.
class StopRequest {
public:
    virtual ~StopRequest() = default;
    virtual int pending() const = 0;
};

// The process's stop signals caught while the object lives; the earlier
// dispositions come back with its end. One at a time.
class StopSignals final : public StopRequest {
public:
    StopSignals();
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int pending() const override;

private:
    struct sigaction previous_[4];
};

// The signal's name for a sysop: "SIGTERM".
const char* signal_name(int signal);

// Ends the process by `signal`, as if it had not been caught.
[[noreturn]] void end_by_signal(int signal);

}  // namespace veldorin
