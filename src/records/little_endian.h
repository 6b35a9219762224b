// Integer fields of the on-disk records, stored little-endian whatever the
// host's byte order, with the alignment of a byte, so that a record type
// declares its fields in file order with no padding and its offsets can be
// checked at compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace veldorin {

template <typename T>
class LittleEndian {
    static_assert(std::is_integral_v<T>);
    using Unsigned = std::make_unsigned_t<T>;

public:
    constexpr LittleEndian() = default;
    constexpr LittleEndian(T value) { set(value); }  // NOLINT: reads like the integer it holds
    constexpr LittleEndian& operator=(T value)
    {
        set(value);
        return *this;
    }

    constexpr T value() const
    {
        Unsigned v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v = static_cast<Unsigned>(v | static_cast<Unsigned>(static_cast<Unsigned>(bytes_[i]) << (8 * i)));
        return static_cast<T>(v);
    }
    constexpr operator T() const { return value(); }  // NOLINT

    constexpr void set(T value)
    {
        auto v = static_cast<Unsigned>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bytes_[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
    }

private:
    unsigned char bytes_[sizeof(T)] = {};
};

using little16_t = LittleEndian<std::int16_t>;
using ulittle16_t = LittleEndian<std::uint16_t>;

static_assert(sizeof(little16_t) == 2 && alignof(little16_t) == 1);
static_assert(std::is_trivially_copyable_v<little16_t>);

}  // namespace veldorin
