// The person name of a NAME statement.
#include "script/person_name.h"

#include <cstring>
#include <optional>
#include <string>

#include "platform/ascii.h"
#include "platform/cp437.h"

namespace veldorin {

bool parse_person_name(ScriptScanner& scanner, NameEntry& entry)
{
    std::string name;
    for (;;) {
        while (name.size() < PERSON_NAME_CHARS + 1 && !scanner.at_end() &&
               std::strchr(" \t,@", scanner.current()) == nullptr) {
            name += scanner.current();
            scanner.advance();
        }
        if (name.size() == PERSON_NAME_CHARS + 1)
            return false;
        if (scanner.at_end())
            return false;
        scanner.skip_blanks();
        if (scanner.at_end())
            return false;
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
    std::optional<std::string> board_form = utf8_to_cp437(name);
    if (board_form && *board_form != name)
        copy_bounded(entry.cp437_name, *board_form, PERSON_NAME_CHARS);
    return true;
}

}  // namespace veldorin
