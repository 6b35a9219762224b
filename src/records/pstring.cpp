// Length-prefixed string fields.
#include "records/pstring.h"

#include <algorithm>
#include <cstring>

namespace veldorin {

// Converts between length-prefixed fields and strings, taking the length byte as signed when
// reading: 200 becomes -56 and gives the empty string.
std::string pstr_to_cstr(const unsigned char* field, std::size_t capacity)
{
    auto length = static_cast<std::int8_t>(field[0]);
    if (length <= 0)
        return std::string();
    std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(length), capacity);
    return std::string(reinterpret_cast<const char*>(field + 1), count);
}

void cstr_to_pstr(unsigned char* field, std::string_view text, std::size_t capacity)
{
    // The capacity must not exceed 127, or a long text would get a length byte that pstr_to_cstr()
    // reads differently.
    std::size_t count = std::min(text.size(), capacity);
    field[0] = static_cast<unsigned char>(count);
    std::memcpy(field + 1, text.data(), count);
    std::memset(field + 1 + count, 0, capacity - count);
}

std::string until_nul(const std::string& bytes)
{
    // Without a NUL, find() returns npos and substr() takes the whole string.
    return bytes.substr(0, bytes.find('\0'));
}

}  // namespace veldorin
