// Length-prefixed string fields: a length byte, then the characters, in a
// field of fixed capacity. The programs hold strings as std::string; these
// convert between the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veldorin {

// Field to bytes: a length byte of 1 to 127 gives that many bytes, never more
// than the field's capacity (a damaged length byte is cut); 0 and 128 to 255
// give the empty string. Bytes are copied as they stand, NULs included;
// callers that print use until_nul().
std::string pstr_to_cstr(const unsigned char* field, std::size_t capacity);

// Text to a field of 1 + capacity bytes: the text is cut to the capacity and
// the rest of the field is zero-filled.
void cstr_to_pstr(unsigned char* field, std::string_view text, std::size_t capacity);

// The C-string reading of bytes: everything before the first NUL.
std::string until_nul(const std::string& bytes);

// A string field of a record, as it lies in the file.
template <std::size_t Capacity>
struct PascalString {
    static constexpr std::size_t capacity = Capacity;
    std::uint8_t length = 0;
    unsigned char chars[Capacity] = {};

    const unsigned char* field() const { return &length; }
    unsigned char* field() { return &length; }
    std::string get() const { return pstr_to_cstr(field(), Capacity); }
    // The same bytes as get(), where they lie in the record.
    std::string_view view() const
    {
        const auto count = static_cast<std::int8_t>(length);
        return count <= 0 ? std::string_view()
                          : std::string_view(reinterpret_cast<const char*>(chars),
                                             static_cast<std::size_t>(count) < Capacity ? static_cast<std::size_t>(count)
                                                                                         : Capacity);
    }
    void set(std::string_view text) { cstr_to_pstr(field(), text, Capacity); }
    // The length byte as a reader can take it: one that reads as negative
    // becomes 0, one beyond the capacity the capacity, as this program reads
    // them; the characters stay.
    void make_length_sound()
    {
        if (length >= 0x80)
            length = 0;
        else if (length > Capacity)
            length = static_cast<std::uint8_t>(Capacity);
    }
};

}  // namespace veldorin
