// ASCII case: the only case the programs know. Letters a to z and A to Z;
// every other byte, code page 437 letters included, is left as it is.
#pragma once

#include <string>
#include <string_view>

namespace veldorin {

constexpr char upper_ascii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string to_upper_ascii(std::string text)
{
    for (char& c : text)
        c = upper_ascii(c);
    return text;
}

constexpr bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper_ascii(a[i]) != upper_ascii(b[i]))
            return false;
    return true;
}

}  // namespace veldorin
