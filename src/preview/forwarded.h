// The messages a run would forward, as the engine tells its report; the
// preview gives each the line forwarded_line() makes of it.
#pragma once

#include <vector>

#include "forward/report.h"

namespace veldorin::preview {

// Keeps every message the run tells of, in the order it forwarded them.
class ForwardedList final : public RunReport {
public:
    void forwarded(const ForwardedMessage& message) override { messages_.push_back(message); }
    const std::vector<ForwardedMessage>& messages() const { return messages_; }

private:
    std::vector<ForwardedMessage> messages_;
};

}  // namespace veldorin::preview
