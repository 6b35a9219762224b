// Byte helpers of the test fixtures, written apart from the programs' record
// types so that the fixtures check the layout rather than repeat it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fixture {

inline void put16(unsigned char* p, std::int32_t value)
{
    auto v = static_cast<std::uint16_t>(value);
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline std::int16_t get16(const unsigned char* p)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

inline std::uint16_t getu16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// A length-prefixed field of 1 + capacity bytes, zero-filled behind the text.
inline void put_pstr(unsigned char* field, const std::string& text, std::size_t capacity)
{
    std::size_t count = std::min(text.size(), capacity);
    field[0] = static_cast<unsigned char>(count);
    std::fill(field + 1, field + 1 + capacity, 0);
    std::copy(text.begin(), text.begin() + static_cast<long>(count), field + 1);
}

// A field read as the programs read it: length bytes of 128 and above give
// the empty string; a length above the capacity is cut to it.
inline std::string get_pstr(const unsigned char* field, std::size_t capacity)
{
    std::size_t length = field[0] >= 128 ? 0 : std::min<std::size_t>(field[0], capacity);
    return std::string(reinterpret_cast<const char*>(field + 1), length);
}

}  // namespace fixture
