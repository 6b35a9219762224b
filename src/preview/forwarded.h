// The messages a run would forward, as the engine tells its report, and the
// one line the preview gives each: where every way would take it and what
// would become of the original.
#pragma once

#include <string>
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

// "Msg 12 to JOHN DOE (board 2 GENERAL): netmail 34 to 2:310/7; copy 35
// into board 4 PRIVMAIL; file EXPORT\JOHN.TXT (EXPORT/john.txt); original
// kept, marked forwarded". Netmail names the node as the header would hold
// it, and the point of its TOPT line apart; names and paths are shown as
// the console shows them, bytes as stored.
std::string forwarded_line(const ForwardedMessage& message);

}  // namespace veldorin::preview
