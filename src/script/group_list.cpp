// The '@' group lists of NAME and FROMBOARD statements.
#include "script/group_list.h"

#include <string>
#include <string_view>

#include "script/decimal.h"

namespace veldorin {

void read_group_list(ScriptContext& context, const char* keyword, int (&groups)[MAX_GROUPS], int& group_count)
{
    int count = 0;
    for (;;) {
        std::string token = context.scanner.next_token();
        if (token.empty())
            break;
        if (token[0] != '@')
            script_error(context, keyword, "invalid group data!",
                         quote_text(token) + " is not a group (@1 to @200); a ',' ends the groups");
        const std::string_view number = std::string_view(token).substr(1);
        const std::int16_t group = read_decimal(number);
        // A number read as another value than written is said: as the
        // reason when the group is refused, else as a warning of its own.
        const bool as_written = read_as_written(number);
        const std::string written(written_number(number));
        const std::string value = std::to_string(group) + " " + modulo_words(group);
        if (group < 1 || group > MAX_GROUP_NUMBER)
            script_error(context, keyword, "invalid group data!",
                         quote_text(token) + " is not a group (@1 to @200)" +
                             (as_written ? "" : ": " + written + " is read as " + value));
        if (!as_written)
            script_warning(context, written + " in " + token + " is read as group " + value);
        if (count == MAX_GROUPS)
            script_error(context, keyword, "too many groups defined!",
                         quote_text(token) + " is group " + std::to_string(count + 1) + "; a statement lists at most " +
                             std::to_string(MAX_GROUPS));
        groups[count++] = group;
    }
    group_count = count;
    context.scanner.skip_blanks();
}

}  // namespace veldorin
