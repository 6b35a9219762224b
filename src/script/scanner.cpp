// Tokens and rest-of-line texts of a script line.
#include "script/scanner.h"

#include <algorithm>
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

std::size_t copy_bounded(std::string& target, std::string_view text, std::size_t n)
{
    target.assign(text.substr(0, std::min(n, text.find('\0'))));
    return target.size();
}

}  // namespace veldorin
