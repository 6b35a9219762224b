// The FROMBOARD statement: one board to scan, its ways of forwarding and netmail flags.
#include "platform/error.h"
#include "records/base_records.h"
#include "script/reader.h"
#include "script/board_reference.h"
#include "script/group_list.h"

namespace veldorin {

namespace {

// Reads one FROMBOARD line into the next free slot of the board table: a board reference, an
// optional '@' group list, a ',' with the mode flags and, after a further ',', the netmail flags.
// The helpers share the context's scanner, and handle_fromboard tests the character at which each
// part stopped. script_error throws, so nothing after a fault runs and the slot is not counted.
constexpr const char* KEYWORD = "FROMBOARD";

void read_mode_flags(ScriptContext& context, FromBoardEntry& entry)
{
    for (;;) {
        std::string token = context.scanner.next_token();
        if (token.empty())
            break;
        if (equal_ignoring_case(token, "NODE")) {
            entry.mode_node = true;
            context.settings.node_mode_demanded = true;
            if (context.node_mode_line == 0)
                context.node_mode_line = context.scanner.line_number;
        } else if (equal_ignoring_case(token, "BOARD")) {
            entry.mode_board = true;
        } else if (equal_ignoring_case(token, "FILE")) {
            entry.mode_file = true;
        } else {
            script_error(context, KEYWORD, format_message("invalid mode flag <%s>", token.c_str()));
        }
    }
}

void read_netmail_flags(ScriptContext& context, FromBoardEntry& entry)
{
    for (;;) {
        std::string token = context.scanner.next_token();
        if (token.empty())
            break;
        if (equal_ignoring_case(token, "PRIVATE"))
            entry.msg_attr_or |= ATTR_PRIVATE;
        else if (equal_ignoring_case(token, "KILL"))
            entry.net_attr_or |= NETATTR_KILL_SENT;
        else
            script_error(context, KEYWORD,
                         format_message("invalid netmail-msg flag <%s>", token.c_str()));
    }
}

}  // namespace

void handle_fromboard(ScriptContext& context)
{
    ScriptTables& tables = context.tables;
    ScriptScanner& scanner = context.scanner;
    if (tables.board_entry_count == MAX_BOARD_ENTRIES)
        script_error(context, KEYWORD,
                     format_message("more than %d FROMBOARD entries", MAX_BOARD_ENTRIES));
    std::string reference = scanner.next_token();
    if (reference.empty())
        script_error(context, KEYWORD, "missing parameter");

    FromBoardEntry& entry = tables.board_table[static_cast<std::size_t>(tables.board_entry_count)];
    ReadNotes notes;
    if (!resolve_board(reference, context.config, entry.board_name, entry.board_number, &notes))
        script_error(context, KEYWORD, "invalid board definition!", notes);
    tell_notes(context, notes);

    scanner.skip_blanks();
    if (scanner.current() == '@')
        read_group_list(context, KEYWORD, entry.groups, entry.group_count);
    else
        entry.group_count = 0;

    if (scanner.current() == ',') {
        scanner.advance();
        read_mode_flags(context, entry);
    } else if (scanner.current() != ';' && scanner.current() != '\n') {
        script_error(context, KEYWORD, "invalid token", reading_stopped_at(scanner));
    }
    if (!entry.mode_node && !entry.mode_board && !entry.mode_file)
        script_error(context, KEYWORD, "missing mode flag", reading_stopped_at(scanner));

    scanner.skip_blanks();
    if (scanner.current() == ',') {
        if (!entry.mode_node) {
            ScriptScanner flags = scanner;
            flags.advance();
            std::string text = flags.rest_of_line();
            text.erase(text.find_last_not_of(" \t") + 1);
            script_error(context, KEYWORD, "missing NODE-mode flag",
                         "the netmail flags " + quote_text(text) + " need NODE among the mode flags");
        }
        scanner.advance();
        read_netmail_flags(context, entry);
    } else if (scanner.current() != ';' && scanner.current() != '\n') {
        script_error(context, KEYWORD, "invalid token", reading_stopped_at(scanner));
    }
    ++tables.board_entry_count;
}

}  // namespace veldorin
