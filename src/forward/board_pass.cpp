// The board pass and its console lines, and the road of one message through
// the engine.
#include "forward/board_pass.h"

#include <string>

#include "forward/engine.h"
#include "forward/selection.h"
#include "msgbase/text_store.h"
#include "platform/ascii.h"
#include "platform/failure.h"

namespace veldorin {

namespace {

const std::string plus_ruler(79, '+');
const std::string minus_ruler(79, '-');

// Forwards the selected messages of one board entry; returns how many.
std::int16_t forward_board(ForwardContext& context, SelectionCache& cache)
{
    const RunSettings& settings = context.settings;
    const FromBoardEntry& entry = context.board_entry;
    MessageBase& base = context.base;
    std::int16_t count = 0;
    for (std::uint16_t visited : cache.positions_of(entry.board_number)) {
        auto position = static_cast<std::size_t>(visited);
        std::int16_t number = base.index_image[position].msg_number;
        if (number < 1)
            continue;

        SelectedMessage message;
        message.position = position;
        message.name = cache.name_for(base, position);
        if (message.name == nullptr || !groups_match(entry, *message.name))
            continue;
        read_header(base, position, message.header);
        if (message.header.msg_attr & ATTR_FORWARDED)
            continue;

        message.to_display = to_upper_ascii(until_nul(message.header.to_name.get()));
        message.from_display = to_upper_ascii(until_nul(message.header.from_name.get()));
        if (settings.display_log)
            context.console.write(format_text("\nMsg (No. %d) to %s from %s", number, message.to_display.c_str(),
                                              message.from_display.c_str()));

        base.begin_message();
        read_message_text(base, message.header.start_block, message.header.block_count, message.text);
        const NameEntry& name = *message.name;
        bool acted = false;
        if (entry.mode_node && name.address_valid) {
            forward_as_netmail(context, message);
            acted = true;
        }
        if (entry.mode_board && name.board_valid) {
            copy_to_board(context, message);
            acted = true;
        }
        if (entry.mode_file && name.file_valid) {
            append_to_ascii_file(context, message);
            acted = true;
        }
        if (acted) {
            dispose_of_original(context, message);
            ++base.messages_forwarded;
            ++count;
        }
        base.end_message();
    }
    cache.board_scanned(base, entry.board_number);
    return count;
}

}  // namespace

int run_board_pass(const RunSettings& settings, const ScriptTables& tables, MessageBase& base, Console& console)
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
        ForwardContext context{settings, tables, base, console, entry};
        std::int16_t forwarded = forward_board(context, cache);
        total = static_cast<std::int16_t>(total + forwarded);
        if (settings.display_log) {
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
    return base.messages_forwarded > 0 ? LEVEL_FORWARDED : LEVEL_NOTHING_FORWARDED;
}

}  // namespace veldorin
