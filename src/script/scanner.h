// The scanner that the statement handlers and value parsers share.
#pragma once

#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace veldorin {

// Byte classes of the script's words, as tables, so that a scan takes one
// look a byte: the bytes that end a token (LF, tab, ';', ',' and blank), and
// those that end a keyword (the same with '=' and without ',').
struct ScriptByteClass {
    bool table[256] = {};
    constexpr explicit ScriptByteClass(std::string_view bytes)
    {
        for (char c : bytes)
            table[static_cast<unsigned char>(c)] = true;
    }
    constexpr bool operator()(char c) const { return table[static_cast<unsigned char>(c)]; }
};
inline constexpr ScriptByteClass ends_token{"\n\t;, "};
inline constexpr ScriptByteClass ends_keyword{"\n\t=; "};

struct ScriptScanner {
    // The current line text, ending with its LF.
    std::string line;
    std::size_t position = 0;
    int line_number = 0;

    bool at_end() const { return position >= line.size(); }
    // The character at the position; NUL once the line text has ended.
    char current() const { return at_end() ? '\0' : line[position]; }
    void advance()
    {
        if (!at_end())
            ++position;
    }
    void skip_blanks();

    // The run of characters up to the first LF, tab, ';', ',' or blank, after
    // blanks and tabs; the position is left on that terminator.
    std::string next_token();
    // The text up to the first LF or ';', after blanks and tabs; the position
    // is left on the text's first character.
    std::string rest_of_line();
    // Whether that text is empty, without making it; the position is left
    // the same way.
    bool rest_of_line_empty()
    {
        skip_blanks();
        return at_end() || line[position] == '\n' || line[position] == ';';
    }
};

// A text of the script as a sysop's line quotes it: in double quotes, its
// control bytes shown as '?' (a line on standard error must not move the
// terminal's cursor), and cut after QUOTED_CHARS characters with "..." so
// that a long line does not bury the fault.
inline constexpr std::size_t QUOTED_CHARS = 60;
std::string quote_text(std::string_view text);

// Where the scanner stands, for a fault found there: `at "TEXT"` (the rest
// of the line), or the end of the line.
std::string reading_stopped_at(const ScriptScanner& scanner);

// Sets a field of the tables to at most n characters of a text, up to a NUL
// (a field holds no NUL); returns the number copied.
std::size_t copy_bounded(std::string& target, std::string_view text, std::size_t n);

}  // namespace veldorin
