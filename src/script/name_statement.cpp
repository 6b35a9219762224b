// The NAME statement: one person whose mail is forwarded, and how.
#include "platform/error.h"
#include "script/reader.h"
#include "script/board_reference.h"
#include "script/file_item.h"
#include "script/group_list.h"
#include "script/net_address.h"
#include "script/person_name.h"

namespace veldorin {

namespace {

// Reads one NAME line into the next free slot of the name table: the person, optional '@' groups,
// the ways of forwarding and, after a ',', what becomes of the original message. The parts are
// taken in order from the context's one scanner, each helper going on from where the last stopped.
// script_error throws, so a fault ends the reading and the slot stays uncounted. A FILE item
// reaches beyond the tables, since a file that does not exist is created while the line is being
// read.
constexpr const char* KEYWORD = "NAME";

void read_mode_items(ScriptContext& context, NameEntry& entry)
{
    ScriptScanner& scanner = context.scanner;
    bool node_read = false, board_read = false, file_read = false;
    for (;;) {
        std::string token = scanner.next_token();
        if (token.empty())
            break;
        if (equal_ignoring_case(token, "NODE")) {
            if (node_read)
                script_error(context, KEYWORD, "NODE parameter given twice");
            node_read = true;
            ReadNotes notes;
            if (!parse_net_address(scanner, entry, &notes))
                script_error(context, KEYWORD, "invalid node data", notes);
            tell_notes(context, notes);
        } else if (equal_ignoring_case(token, "BOARD")) {
            if (board_read)
                script_error(context, KEYWORD, "BOARD parameter given twice");
            board_read = true;
            ReadNotes notes;
            if (!parse_board_item(scanner, context.config, entry, &notes))
                script_error(context, KEYWORD, "invalid board", notes);
            tell_notes(context, notes);
        } else if (equal_ignoring_case(token, "FILE")) {
            if (file_read)
                script_error(context, KEYWORD, "FILE parameter given twice");
            file_read = true;
            std::string why = "a FILE item without a path";
            if (!parse_file_item(scanner, entry) ||
                !ready_file_item(context.files, context.names, context.protected_files, entry, why,
                                 context.made_files))
                script_error(context, KEYWORD, "invalid filename", std::string(), why);
        } else {
            script_error(context, KEYWORD, format_message("invalid keyword <%s>", token.c_str()));
        }
    }
    if (!node_read && !board_read && !file_read)
        script_error(context, KEYWORD, "no mode data given!", reading_stopped_at(scanner));
}

void read_disposal_words(ScriptContext& context, NameEntry& entry)
{
    for (;;) {
        std::string token = context.scanner.next_token();
        if (token.empty())
            break;
        if (equal_ignoring_case(token, "KEEP")) {
            if (entry.delete_flag)
                script_error(context, KEYWORD, "only one what-to-do-with-orig-message-flag allowed",
                             quote_text(token) + " after DELETE: a NAME takes KEEP or DELETE, not both");
            entry.keep_flag = true;
        } else if (equal_ignoring_case(token, "DELETE")) {
            if (entry.keep_flag)
                script_error(context, KEYWORD, "only one what-to-do-with-orig-message-flag allowed",
                             quote_text(token) + " after KEEP: a NAME takes KEEP or DELETE, not both");
            entry.delete_flag = true;
        } else {
            script_error(context, KEYWORD, "invalid what-to-do-with-orig-message-flag",
                         quote_text(token) + " is neither KEEP nor DELETE");
        }
    }
}

}  // namespace

void handle_name(ScriptContext& context)
{
    ScriptTables& tables = context.tables;
    ScriptScanner& scanner = context.scanner;
    if (tables.name_entry_count == MAX_NAME_ENTRIES)
        script_error(context, KEYWORD, format_message("more than %d name entries", MAX_NAME_ENTRIES));
    if (scanner.rest_of_line_empty())
        script_error(context, KEYWORD, "missing parameter");

    NameEntry& entry = tables.name_table[static_cast<std::size_t>(tables.name_entry_count)];
    ReadNotes notes;
    if (!parse_person_name(scanner, entry, &notes))
        script_error(context, KEYWORD, "invalid name data", notes);

    if (scanner.current() == '@')
        read_group_list(context, KEYWORD, entry.groups, entry.group_count);
    else
        entry.group_count = 0;

    // Passes over the ',' before the mode items; the character is not tested.
    scanner.advance();
    read_mode_items(context, entry);

    scanner.skip_blanks();
    if (scanner.current() == ',') {
        scanner.advance();
        read_disposal_words(context, entry);
    } else if (scanner.current() != ';' && scanner.current() != '\n') {
        script_error(context, KEYWORD, "invalid token", reading_stopped_at(scanner));
    }
    ++tables.name_entry_count;
}

}  // namespace veldorin
