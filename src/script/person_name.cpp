// The person name of a NAME statement.
#include "script/person_name.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/cp437.h"

namespace veldorin {

namespace {

// The bytes that end a word of a person name.
constexpr ScriptByteClass ends_person_word{" \t,@"};

// The name as written, from `start` up to the ',' or '@' that would end it
// or the line's end, for the sysop's line about a name refused.
std::string name_as_written(const ScriptScanner& scanner, std::size_t start)
{
    std::string_view text = std::string_view(scanner.line).substr(std::min(start, scanner.line.size()));
    text = text.substr(0, text.find_first_of(",@\n"));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return quote_text(text);
}

}  // namespace

bool parse_person_name(ScriptScanner& scanner, NameEntry& entry, ReadNotes* notes)
{
    const std::size_t start = scanner.position;
    auto fail = [&](const std::string& why) {
        if (notes != nullptr)
            notes->failed = "the name " + name_as_written(scanner, start) + why;
        return false;
    };
    std::string name;
    for (;;) {
        // A word at a time, up to one character past the longest name.
        const std::size_t word = scanner.position;
        std::size_t end = word;
        const std::size_t limit = std::min(scanner.line.size(), word + (PERSON_NAME_CHARS + 1 - name.size()));
        while (end < limit && !ends_person_word(scanner.line[end]))
            ++end;
        name.append(scanner.line, word, end - word);
        scanner.position = end;
        if (name.size() == PERSON_NAME_CHARS + 1)
            return fail(" is longer than " + std::to_string(PERSON_NAME_CHARS) + " characters");
        if (scanner.at_end())
            return fail(" is not ended by ',' or '@'");
        scanner.skip_blanks();
        if (scanner.at_end())
            return fail(" is not ended by ',' or '@'");
        if (scanner.current() == ',' || scanner.current() == '@')
            break;
        name += ' ';
    }
    name = to_upper_ascii(name);
    copy_bounded(entry.name, name, PERSON_NAME_CHARS);
    // Board software stores addressees in code page 437, while a script
    // saved on Linux holds UTF-8: such a name answers to both forms. The
    // form in code page 437 is never longer than the UTF-8 one, so the limit
    // on the name as written bounds both.
    // A name of ASCII alone is its own form in code page 437.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return true;
    std::optional<std::string> board_form = utf8_to_cp437(name);
    if (board_form && *board_form != name)
        copy_bounded(entry.cp437_name, *board_form, PERSON_NAME_CHARS);
    return true;
}

}  // namespace veldorin
