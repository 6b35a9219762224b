// printf-style formatting of console lines and composed texts, of any length.
#pragma once

#include <cstdio>
#include <string>

namespace veldorin {

// The format is always a constant of the program; data goes in as arguments
// only, so texts from a script or a message are never read as a format.
template <typename... Args>
std::string format_text(const char* format, Args... args)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    // Most texts are short lines: one pass into a small buffer serves them.
    char small[256];
    int length = std::snprintf(small, sizeof small, format, args...);
    if (length <= 0)
        return std::string();
    if (static_cast<std::size_t>(length) < sizeof small)
        return std::string(small, static_cast<std::size_t>(length));
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
#pragma GCC diagnostic pop
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace veldorin
