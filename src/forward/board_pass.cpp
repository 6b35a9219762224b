// The board pass and its console lines, the plan of what the run may
// rewrite, and the road of one message through the engine.
#include "forward/board_pass.h"

#include <algorithm>
#include <string>

#include "forward/message_actions.h"
#include "forward/selection.h"
#include "msgbase/run_transaction.h"
#include "platform/ascii.h"
#include "platform/dos_names.h"
#include "platform/error.h"
#include "platform/stamps.h"

namespace veldorin {

namespace {

// A console ruler: 79 times the character and the line end. Made where it
// is written rather than at start-up, which most runs keep short.
std::string ruler(char c)
{
    return std::string(79, c) + "\n";
}

// A name as the console shows it: control bytes would act on the sysop's
// terminal, so each becomes '?'; code page 437 letters stay.
void append_shown_on_console(std::string& out, const std::string& name)
{
    const std::size_t start = out.size();
    out.append(name);
    for (std::size_t i = start; i < out.size(); ++i) {
        auto byte = static_cast<unsigned char>(out[i]);
        if (byte < 0x20 || byte == 0x7F)
            out[i] = '?';
    }
}

// The display name of a header's name field, as the console shows it and
// the forwarded texts name it: up to its first NUL, in upper case.
void make_display_name(std::string_view field, std::string& display_name)
{
    display_name.assign(field.substr(0, field.find('\0')));
    for (char& c : display_name)
        c = upper_ascii(c);
}

// The ways of forwarding of one or more board entries, joined.
struct Ways {
    bool node = false, board = false, file = false;
};

// Whether one of the ways is open to mail of this name entry: NODE to a name
// with an address, BOARD to one with a board, FILE to one with a file.
bool has_usable_way(const Ways& ways, const NameEntry& name)
{
    return (ways.node && name.address_valid) || (ways.board && name.board_valid) || (ways.file && name.file_valid);
}

Ways ways_of(const FromBoardEntry& entry)
{
    return {entry.mode_node, entry.mode_board, entry.mode_file};
}

// What the pass may rewrite: the loaded messages that some board entry
// selects and forwards in some way, and the export files of the names. A run
// with nothing of the kind changes nothing and needs no journal.
ProtectionPlan plan_protection(const RunSettings& settings, const ScriptTables& tables, MessageBase& base,
                               SelectionCache& cache)
{
    // Entries alike in board and groups select alike (a long script repeats
    // them), so they are judged once, with their ways joined; an entry no
    // way of which can take any fitting name's mail is left out.
    struct AlikeEntries {
        const FromBoardEntry* entry;  // the first of them, which selects as each of them does
        Ways ways;                    // theirs, joined
    };
    std::vector<std::vector<AlikeEntries>> alike_on_board(256);
    for (int e = 0; e < tables.board_entry_count; ++e) {
        const FromBoardEntry& entry = tables.board_table[static_cast<std::size_t>(e)];
        std::vector<AlikeEntries>& board = alike_on_board[entry.board_number];
        auto alike = std::find_if(board.begin(), board.end(), [&](const AlikeEntries& entries) {
            const FromBoardEntry& other = *entries.entry;
            return other.group_count == entry.group_count &&
                   std::equal(other.groups, other.groups + other.group_count, entry.groups);
        });
        Ways ways = ways_of(entry);
        if (alike == board.end()) {
            board.push_back({&entry, ways});
        } else {
            alike->ways.node = alike->ways.node || ways.node;
            alike->ways.board = alike->ways.board || ways.board;
            alike->ways.file = alike->ways.file || ways.file;
        }
    }
    for (std::vector<AlikeEntries>& board : alike_on_board)
        board.erase(std::remove_if(board.begin(), board.end(),
                                   [&](const AlikeEntries& entries) {
                                       return !cache.any_name(*entries.entry, [&](const NameEntry& name) {
                                           return has_usable_way(entries.ways, name);
                                       });
                                   }),
                    board.end());

    ProtectionPlan plan;
    // One sweep in file order, so that each run of headers is read once.
    MsgHdrRecord header;
    for (std::size_t position = 0; position < static_cast<std::size_t>(base.loaded_count()); ++position) {
        for (const AlikeEntries& entries : alike_on_board[base.index_record(position).board]) {
            SelectionVerdict verdict = cache.select(base, *entries.entry, position, header);
            // A header that cannot be read ends the pass when it gets there,
            // or is read then and journaled as it is rewritten.
            if (verdict.selection == Selection::unreadable)
                plan.incomplete = true;
            if (verdict.selection == Selection::selected && has_usable_way(entries.ways, *verdict.name)) {
                plan.headers.push_back(position);
                if (!keeps_original(*verdict.name, settings))
                    plan.addressees.push_back(position);
                break;
            }
            if (holds_for_every_entry(verdict.selection))
                break;
        }
    }
    for (int n = 0; n < tables.name_entry_count; ++n) {
        const NameEntry& name = tables.name_table[static_cast<std::size_t>(n)];
        if (!name.file_valid)
            continue;
        if (std::find(plan.other_files.begin(), plan.other_files.end(), name.file_system_path) ==
            plan.other_files.end())
            plan.other_files.push_back(name.file_system_path);
    }
    return plan;
}

// The road of one selected message: its console line, its text, each way
// that both entries allow, and the disposal of the original when one was
// taken. Returns whether the message was forwarded.
bool forward_message(ForwardContext& context, SelectedMessage& message)
{
    const FromBoardEntry& entry = context.board_entry;
    const NameEntry& name = *message.name;
    const bool by_node = entry.mode_node && name.address_valid;
    const bool by_board = entry.mode_board && name.board_valid;
    const bool by_file = entry.mode_file && name.file_valid;
    const bool acted = by_node || by_board || by_file;
    if (context.settings.display_log) {
        std::vector<std::string>& named = context.buffers.named;
        if (named.size() <= message.position)
            named.resize(static_cast<std::size_t>(context.base.loaded_count()));
        std::string& line = named[message.position];
        if (line.empty()) {
            make_display_name(message.header.to_name.view(), message.to_display);
            make_display_name(message.header.from_name.view(), message.from_display);
            line.assign("\nMsg (No. ");
            append_decimal(line, context.base.index_record(message.position).msg_number);
            line += ") to ";
            append_shown_on_console(line, message.to_display);
            line += " from ";
            append_shown_on_console(line, message.from_display);
        }
        context.console.write(line);
    }
    // A message that no way of this entry takes is only named: nothing of it
    // is read or changed. Its text is read all the same where reading it
    // must fail (blocks beyond the end of MSGTXT.BBS), which ends the run as
    // it always has.
    if (!acted && context.base.text_within_file(message.header.start_block, message.header.block_count))
        return false;
    make_display_name(message.header.to_name.view(), message.to_display);
    make_display_name(message.header.from_name.view(), message.from_display);

    RunTransaction& transaction = context.transaction;
    ForwardedMessage record;
    if (context.report != nullptr) {
        record.number = context.base.index_record(message.position).msg_number;
        record.board = entry.board_number;
        record.board_name = entry.board_name;
        record.addressee = message.to_display;
        record.sender = message.from_display;
        context.record = &record;
    }
    transaction.begin_message();
    context.base.read_message_text(message.header.start_block, message.header.block_count, message.text);
    if (by_node)
        forward_as_netmail(context, message);
    if (by_board)
        copy_to_board(context, message);
    if (by_file)
        append_to_ascii_file(context, message);
    if (acted)
        dispose_of_original(context, message);
    transaction.end_message(acted);
    context.record = nullptr;
    if (acted && context.report != nullptr) {
        record.kept = keeps_original(name, context.settings);
        context.report->forwarded(record);
    }
    return acted;
}

// Forwards the selected messages of one board entry; returns how many. A
// stop signal ends it before the next message.
std::int16_t forward_board(ForwardContext& context, SelectionCache& cache, const StopRequest& stop,
                           int& stopped_by)
{
    const FromBoardEntry& entry = context.board_entry;
    MessageBase& base = context.base;
    std::int16_t count = 0;
    // An entry whose groups meet no name's can select nothing; once every
    // header of its board has been read, there is nothing left to look at.
    // Before that, its scan only reads the headers, each of which must be
    // readable, without looking up a name.
    if (!cache.fit_for(entry).any && !base.plain_record_access()) {
        if (cache.scanned(entry.board_number))
            return count;
        MsgHdrRecord header;
        for (std::uint16_t visited : cache.positions_of(entry.board_number)) {
            IoResult got = cache.pass_over(base, visited, header);
            if (!got.ok())
                fail_file(ErrorKind::file, "Error when reading file <%s>!", BASE_FILE_NAMES[MSGHDR],
                          base.step_failure(MSGHDR, got));
        }
        cache.board_scanned(base, entry.board_number);
        return count;
    }
    // One message in hand at a time: its buffers are kept from one to the next.
    SelectedMessage message;
    for (std::uint16_t visited : cache.positions_of(entry.board_number)) {
        auto position = static_cast<std::size_t>(visited);
        SelectionVerdict verdict = cache.select(base, entry, position, message.header);
        if (verdict.selection == Selection::unreadable)
            fail_file(ErrorKind::file, "Error when reading file <%s>!", BASE_FILE_NAMES[MSGHDR],
                      base.step_failure(MSGHDR, verdict.read));
        if (verdict.selection != Selection::selected)
            continue;
        if ((stopped_by = stop.pending()) != 0)
            return count;
        message.position = position;
        message.name = verdict.name;
        if (forward_message(context, message)) {
            cache.mark_unselectable(position);
            ++count;
        }
    }
    cache.board_scanned(base, entry.board_number);
    return count;
}

}  // namespace

std::string stop_line(int signal)
{
    std::string date = date_stamp();
    std::string time = time_stamp();
    return format_text("Process of forwarding mail stopped by %s at   %s   %s\n", signal_name(signal), date.c_str(),
                       time.c_str());
}

PassOutcome run_board_pass(const RunSettings& settings, const ScriptTables& tables, MessageBase& base,
                           RunTransaction& transaction, Console& console, Console& notices, const StopRequest& stop,
                           RunReport* report)
{
    base.load();

    SelectionCache cache(tables, base);
    transaction.protect(plan_protection(settings, tables, base, cache));

    PassOutcome outcome;
    TextBuffers buffers;
    std::int16_t total = 0;
    if (settings.display_log)
        console.write(ruler('+'));
    for (int e = 0; e < tables.board_entry_count && outcome.stopped_by == 0; ++e) {
        if ((outcome.stopped_by = stop.pending()) != 0)
            break;
        const FromBoardEntry& entry = tables.board_table[static_cast<std::size_t>(e)];
        if (settings.display_log)
            console.write(format_message("Processing board %s", entry.board_name.c_str()));
        ForwardContext context{settings, tables, base, transaction, console, entry, buffers, report};
        std::int16_t forwarded = forward_board(context, cache, stop, outcome.stopped_by);
        total = static_cast<std::int16_t>(total + forwarded);
        if (settings.display_log) {
            console.write(format_message("\n%d messages forwarded\n", forwarded));
            console.write(ruler('-'));
        }
    }

    if (transaction.messages_completed() > 0)
        transaction.write_back();
    if (outcome.stopped_by != 0) {
        console.write(stop_line(outcome.stopped_by));
        const std::string kept =
            count_of(static_cast<unsigned long long>(transaction.messages_completed()), "message", "messages");
        notices.write(format_text("veldorin: stopped by %s at a message boundary; the %s forwarded before it %s "
                                  "kept\n",
                                  signal_name(outcome.stopped_by), kept.c_str(),
                                  transaction.messages_completed() == 1 ? "is" : "are"));
    }
    if (settings.display_log) {
        console.write(format_message("Total amount of messages being forwarded: %d\n", total));
        console.write(ruler('+'));
    }
    outcome.completed = transaction.messages_completed();
    return outcome;
}

}  // namespace veldorin
