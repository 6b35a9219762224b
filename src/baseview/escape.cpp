// Visible forms of stored bytes: quoted fields and text lines that survive any byte.
#include "baseview/escape.h"

namespace veldorin {

namespace {

// Turns bytes into printable ASCII one at a time, for both public functions; they differ in the
// quotes around the result and in whether an inner quote is escaped.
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
        // Taking the byte as unsigned keeps both table indexes within 0 to 15; 0x8D gives the
        // digits 8 and D.
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
    }
}

}  // namespace

std::string quoted(std::string_view bytes)
{
    std::string out;
    append_quoted(out, bytes);
    return out;
}

void append_quoted(std::string& out, std::string_view bytes)
{
    out += '"';
    // Runs of bytes that stand as they are go in whole: the listing quotes
    // five fields of every message.
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte <= 0x7E && byte != '\\' && byte != '"')
            continue;
        out.append(bytes.data() + start, i - start);
        append_escaped(out, byte, true);
        start = i + 1;
    }
    out.append(bytes.data() + start, bytes.size() - start);
    out += '"';
}

std::string visible_line(std::string_view bytes)
{
    std::string out;
    for (char c : bytes)
        append_escaped(out, static_cast<unsigned char>(c), false);
    return out;
}

}  // namespace veldorin
