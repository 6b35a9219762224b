// Tokens and rest-of-line texts of a script line.
#include "script/scanner.h"

#include <cstring>

namespace veldorin {

void ScriptScanner::skip_blanks()
{
    while (!at_end() && (line[position] == ' ' || line[position] == '\t'))
        ++position;
}

std::string ScriptScanner::next_token()
{
    skip_blanks();
    std::size_t start = position;
    while (!at_end() && std::strchr("\n\t;, ", line[position]) == nullptr)
        ++position;
    return line.substr(start, position - start);
}

std::string ScriptScanner::rest_of_line()
{
    skip_blanks();
    std::size_t end = position;
    while (end < line.size() && line[end] != '\n' && line[end] != ';')
        ++end;
    return line.substr(position, end - position);
}

bool equal_ignoring_case(const std::string& a, const char* b)
{
    std::size_t length = std::strlen(b);
    if (a.size() != length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace veldorin
