// The board pass and its console lines.
#include "msgbase/board_pass.h"

#include <string>

#include "forward/select.h"
#include "run/failure.h"

namespace veldorin {

namespace {

const std::string plus_ruler(79, '+');
const std::string minus_ruler(79, '-');

}  // namespace

// Works on the loaded base for all entries and writes back once at the end, so the forwarding of
// every entry comes before that write.
int run_board_pass(const RunSettings& settings, const ScriptTables& tables, MessageBase& base,
                   Console& console)
{
    load_message_base(base);

    SelectionCache cache(tables, base);
    std::int16_t total = 0;
    if (settings.display_log)
        console.write(plus_ruler + "\n");
    for (int e = 0; e < tables.board_entry_count; ++e) {
        const FromBoardEntry& entry = tables.board_table[static_cast<std::size_t>(e)];
        if (settings.display_log)
            console.write(format_message("Processing board %s", entry.board_name));
        std::int16_t forwarded = forward_board(settings, tables, base, console, entry, cache);
        // The sum is narrowed to 16 bits, so 32767 plus 1 shows as -32768. It feeds only the log
        // line; the write-back and the result go by the base's own count.
        total = static_cast<std::int16_t>(total + forwarded);
        if (settings.display_log) {
            // The leading newline ends the "Processing board" line, whose format has none.
            console.write(format_message("\n%d messages forwarded\n", forwarded));
            console.write(minus_ruler + "\n");
        }
    }

    if (base.messages_forwarded > 0)
        write_back_message_base(base);
    if (settings.display_log) {
        console.write(format_message("Total amount of messages being forwarded: %d\n", total));
        console.write(plus_ruler + "\n");
    }
    return base.messages_forwarded > 0 ? 1 : 0;
}

}  // namespace veldorin
