// Little-endian field access in record buffers, whatever the host's byte order.
#pragma once

#include <cstdint>

namespace veldorin {

inline std::uint16_t read16le(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::int16_t read_s16le(const unsigned char* p)
{
    return static_cast<std::int16_t>(read16le(p));
}

inline void write16le(unsigned char* p, std::uint16_t value)
{
    p[0] = static_cast<unsigned char>(value & 0xFF);
    p[1] = static_cast<unsigned char>(value >> 8);
}

inline void write_s16le(unsigned char* p, std::int16_t value)
{
    write16le(p, static_cast<std::uint16_t>(value));
}

}  // namespace veldorin
