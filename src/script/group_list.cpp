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
            script_error(context, keyword, "invalid group data!");
        std::int16_t group = read_decimal(std::string_view(token).substr(1));
        if (group < 1 || group > 200)
            script_error(context, keyword, "invalid group data!");
        if (count == MAX_GROUPS)
            script_error(context, keyword, "too many groups defined!");
        groups[count++] = group;
    }
    group_count = count;
    context.scanner.skip_blanks();
}

}  // namespace veldorin
