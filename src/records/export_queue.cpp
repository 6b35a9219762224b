// The entries of an export queue file.
#include "records/export_queue.h"

#include <algorithm>

namespace veldorin {

// Converts a queue file between its bytes and a list of positions without loss: bytes() after an
// unchanged parse() gives the same bytes again, an odd last one included.
QueueEntries QueueEntries::parse(const std::string& bytes)
{
    QueueEntries queue;
    const std::size_t whole = bytes.size() / 2;
    queue.positions.reserve(whole);
    // The low byte comes first, so 0x34 0x12 becomes 0x1234. Without the casts to unsigned char, a
    // byte from 0x80 up could be sign-extended and spoil the other half.
    for (std::size_t i = 0; i < whole; ++i)
        queue.positions.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                                             (static_cast<unsigned char>(bytes[2 * i + 1]) << 8)));
    if (bytes.size() % 2 != 0)
        queue.trailing = static_cast<unsigned char>(bytes.back());
    return queue;
}

std::string QueueEntries::bytes() const
{
    std::string out;
    out.reserve(positions.size() * 2 + 1);
    for (std::uint16_t position : positions) {
        out += static_cast<char>(position & 0xFF);
        out += static_cast<char>(position >> 8);
    }
    if (trailing)
        out += static_cast<char>(*trailing);
    return out;
}

bool QueueEntries::contains(std::uint16_t position) const
{
    return std::find(positions.begin(), positions.end(), position) != positions.end();
}

}  // namespace veldorin
