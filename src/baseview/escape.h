// Visible forms of stored bytes: quoted fields and text lines that survive any byte.
#pragma once

#include <string>
#include <string_view>

namespace veldorin {

// The bytes in double quotes: printable ASCII as it stands, '"' and '\' with a
// backslash before them, every other byte as \xHH.
std::string quoted(std::string_view bytes);
// The same, added to the end of `out`.
void append_quoted(std::string& out, std::string_view bytes);

// One text line without its CR: printable ASCII and '"' as they stand, '\' as
// \\, every other byte (0x01 kludge starts, 0x8D soft line ends, NUL, LF ...)
// as \xHH.
std::string visible_line(std::string_view bytes);

}  // namespace veldorin
