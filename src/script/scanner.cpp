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

}  // namespace veldorin
