// Visible forms of stored bytes: quoted fields and text lines that survive any byte.
#include "baseview/escape.h"

namespace veldorin {

namespace {

void append_escaped(std::string& out, unsigned char byte, bool quote)
{
    static const char hex[] = "0123456789ABCDEF";
    if (byte == '\\' || (quote && byte == '"')) {
        out += '\\';
        out += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte <= 0x7E) {
        out += static_cast<char>(byte);
    } else {
        out += "\\x";
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
    }
}

}  // namespace

std::string quoted(std::string_view bytes)
{
    std::string out = "\"";
    for (char c : bytes)
        append_escaped(out, static_cast<unsigned char>(c), true);
    out += '"';
    return out;
}

std::string visible_line(std::string_view bytes)
{
    std::string out;
    for (char c : bytes)
        append_escaped(out, static_cast<unsigned char>(c), false);
    return out;
}

}  // namespace veldorin
