// Tokens and rest-of-line texts of a script line.
#include "script/scanner.h"

#include <algorithm>

namespace veldorin {

// Blanks and tabs are passed, but the LF is not, so a line with nothing left gives both readers
// below an empty text.
void ScriptScanner::skip_blanks()
{
    while (!at_end() && (line[position] == ' ' || line[position] == '\t'))
        ++position;
}

std::string ScriptScanner::next_token()
{
    skip_blanks();
    std::size_t start = position;
    while (!at_end() && !ends_token(line[position]))
        ++position;
    return line.substr(start, position - start);
}

std::string ScriptScanner::rest_of_line()
{
    skip_blanks();
    std::size_t end = position;
    while (end < line.size() && line[end] != '\n' && line[end] != ';')
        ++end;
    // Blanks at the end of the text stay in it.
    return line.substr(position, end - position);
}

std::string quote_text(std::string_view text)
{
    bool cut = false;
    if (text.size() > QUOTED_CHARS) {
        // Not inside a UTF-8 character: a terminal would show a broken one.
        std::size_t end = QUOTED_CHARS;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text = text.substr(0, end);
        cut = true;
    }
    std::string shown = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    shown += cut ? "...\"" : "\"";
    return shown;
}

std::string reading_stopped_at(const ScriptScanner& scanner)
{
    std::string_view rest = std::string_view(scanner.line).substr(std::min(scanner.position, scanner.line.size()));
    rest = rest.substr(0, rest.find('\n'));
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
        rest.remove_suffix(1);
    if (!rest.empty() && rest[0] == ';')
        return "reading stopped at the ';' that ends the statement";
    if (!rest.empty())
        return "reading stopped at " + quote_text(rest);
    // A line text ends without its LF only where a NUL byte cut it short.
    if (scanner.line.empty() || scanner.line.back() != '\n')
        return "reading stopped at a NUL byte, which ends the line";
    return "reading stopped at the end of the line";
}

std::size_t copy_bounded(std::string& target, std::string_view text, std::size_t n)
{
    target.assign(text.substr(0, std::min(n, text.find('\0'))));
    return target.size();
}

}  // namespace veldorin
