// The export queues the board software and message editors keep beside the
// base: NETMAIL.BBS lists the unsent netmail, ECHOMAIL.BBS the unsent
// echomail, each as the positions of their header records (16-bit
// little-endian, as MSGHDR.BBS counts them from 0), in the order the
// messages were written. A tosser that scans by the queues exports only what
// they list; a message's header carries the bit of its queue in msg_attr.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veldorin {

enum class ExportQueue : std::uint8_t { netmail, echomail };
inline constexpr int EXPORT_QUEUE_COUNT = 2;

inline constexpr const char* EXPORT_QUEUE_NAMES[EXPORT_QUEUE_COUNT] = {"NETMAIL.BBS", "ECHOMAIL.BBS"};
// The msg_attr bit of a message its queue should list: unsent netmail, unsent
// echomail.
inline constexpr std::uint8_t EXPORT_QUEUE_BITS[EXPORT_QUEUE_COUNT] = {0x02, 0x20};

// A queue's bytes as entries: whole 16-bit entries, and the odd byte of one
// written in part, which stays at the end whatever changes before it.
struct QueueEntries {
    std::vector<std::uint16_t> positions;
    std::optional<unsigned char> trailing;

    static QueueEntries parse(const std::string& bytes);
    std::string bytes() const;
    bool contains(std::uint16_t position) const;
};

}  // namespace veldorin
