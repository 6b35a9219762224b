// The board pass and its console lines, the plan of what the run may
// rewrite, and the road of one message through the engine.
#include "forward/board_pass.h"

#include <algorithm>
#include <string>

#include "forward/engine.h"
#include "forward/selection.h"
#include "msgbase/protection.h"
#include "msgbase/text_store.h"
#include "platform/ascii.h"
#include "platform/dos_names.h"
#include "platform/failure.h"
#include "platform/stamps.h"

namespace veldorin {

namespace {

const std::string plus_ruler(79, '+');
const std::string minus_ruler(79, '-');

// A name as the console shows it: control bytes would act on the sysop's
// terminal, so each becomes '?'; code page 437 letters stay.
void append_shown_on_console(std::string& out, const std::string& name)
{
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        out += (byte < 0x20 || byte == 0x7F) ? '?' : c;
    }
}

// A name as the engine shows and forwards it: up to its first NUL, in upper
// case.
void displayed(const std::string& field, std::string& shown)
{
    shown.assign(field, 0, field.find('\0'));
    for (char& c : shown)
        c = upper_ascii(c);
}

// Whether a board entry forwards a message of this name entry in some way.
bool acts(const FromBoardEntry& entry, const NameEntry& name)
{
    return (entry.mode_node && name.address_valid) || (entry.mode_board && name.board_valid) ||
           (entry.mode_file && name.file_valid);
}

// What the pass may rewrite: the loaded, live messages on a scanned board
// addressed to a listed name that some entry of that board forwards (groups
// fitting, a way allowed on both sides) and that carry no forwarded mark;
// and the export files of the names. A run with nothing of the kind changes
// nothing and needs no journal.
ProtectionPlan plan_protection(const RunSettings& settings, const ScriptTables& tables, MessageBase& base,
                               SelectionCache& cache)
{
    std::vector<bool> header(static_cast<std::size_t>(base.loaded_index_count), false);
    std::vector<bool> addressee(header.size(), false);
    // Per board: the name entries that one of its entries forwards. Entries
    // alike in board, groups and ways (a long script repeats them) are
    // worked out once.
    const std::size_t names = static_cast<std::size_t>(tables.name_entry_count);
    std::vector<std::vector<char>> forwarded_names(256);
    std::vector<bool> any_forwarded(256, false);
    std::vector<const FromBoardEntry*> done;
    for (int e = 0; e < tables.board_entry_count; ++e) {
        const FromBoardEntry& entry = tables.board_table[static_cast<std::size_t>(e)];
        bool repeated = std::any_of(done.begin(), done.end(), [&](const FromBoardEntry* other) {
            return other->board_number == entry.board_number && other->mode_node == entry.mode_node &&
                   other->mode_board == entry.mode_board && other->mode_file == entry.mode_file &&
                   other->group_count == entry.group_count &&
                   std::equal(other->groups, other->groups + other->group_count, entry.groups);
        });
        if (repeated)
            continue;
        done.push_back(&entry);
        std::vector<char>& forwarded = forwarded_names[entry.board_number];
        forwarded.resize(names, 0);
        const SelectionCache::GroupFit& fit = cache.fit_for(entry);
        if (!fit.any)
            continue;
        for (std::size_t n = 0; n < names; ++n)
            if (fit.fits[n] && acts(entry, tables.name_table[n])) {
                forwarded[n] = 1;
                any_forwarded[entry.board_number] = true;
            }
    }
    // One sweep in file order, so that each run of headers is read once.
    for (std::size_t position = 0; position < header.size(); ++position) {
        const MsgIdxRecord& record = base.index_image[position];
        if (record.msg_number < 1 || !any_forwarded[record.board])
            continue;
        const std::vector<char>& forwarded = forwarded_names[record.board];
        const NameEntry* name = nullptr;
        MsgHdrRecord read;
        // A header that cannot be read ends the pass when it gets there.
        if (!cache.try_name_for(base, position, name) || name == nullptr ||
            !forwarded[static_cast<std::size_t>(cache.entry_index(name))])
            continue;
        if (!base.headers.read(base, position, bytes_of(read)).ok() || (read.msg_attr & ATTR_FORWARDED))
            continue;
        header[position] = true;
        if (!keeps_original(*name, settings))
            addressee[position] = true;
    }
    ProtectionPlan plan;
    for (std::size_t p = 0; p < header.size(); ++p) {
        if (header[p])
            plan.headers.push_back(p);
        if (addressee[p])
            plan.addressees.push_back(p);
    }
    for (int n = 0; n < tables.name_entry_count; ++n) {
        const NameEntry& name = tables.name_table[static_cast<std::size_t>(n)];
        if (!name.file_valid)
            continue;
        bool seen = false;
        for (const std::string& path : plan.other_files)
            seen = seen || path == name.file_system_path;
        if (!seen)
            plan.other_files.push_back(name.file_system_path);
    }
    return plan;
}

void protect_run(MessageBase& base, const ProtectionPlan& plan, Console& notices)
{
    if (base.journal == nullptr || plan.empty())
        return;
    IoResult made = protect_base(base, plan);
    if (made.ok())
        return;
    // A journal that could not be taken back would have the next run roll
    // this one back, so the run may not go on.
    if (base.journal->removal_failed())
        fail_file(LEVEL_DATA_FILE, "Error when writing to file <%s>!", JOURNAL_FILE_NAME,
                  about_file(base.journal->path(), made.reason()));
    notices.write("veldorin: " + about_file(base.journal->path(), made.reason()) +
                  "; this run goes on without crash protection\n");
    base.journal = nullptr;
}

// Forwards the selected messages of one board entry; returns how many. A
// stop signal ends it before the next message.
std::int16_t forward_board(ForwardContext& context, SelectionCache& cache, const StopRequest& stop,
                           int& stopped_by)
{
    const RunSettings& settings = context.settings;
    const FromBoardEntry& entry = context.board_entry;
    MessageBase& base = context.base;
    std::int16_t count = 0;
    const SelectionCache::GroupFit& fit = cache.fit_for(entry);
    // An entry whose groups meet no name's can select nothing; once every
    // header of its board has been read, there is nothing left to look at.
    if (!fit.any && cache.scanned(entry.board_number))
        return count;
    // One message in hand at a time: its buffers are kept from one to the next.
    SelectedMessage message;
    for (std::uint16_t visited : cache.positions_of(entry.board_number)) {
        auto position = static_cast<std::size_t>(visited);
        std::int16_t number = base.index_image[position].msg_number;
        if (number < 1)
            continue;

        message.position = position;
        message.name = cache.name_for(base, position);
        if (message.name == nullptr || !fit.fits[static_cast<std::size_t>(cache.entry_index(message.name))])
            continue;
        read_header(base, position, message.header);
        if (message.header.msg_attr & ATTR_FORWARDED) {
            cache.settle(position);
            continue;
        }
        if ((stopped_by = stop.pending()) != 0)
            return count;

        displayed(message.header.to_name.get(), message.to_display);
        displayed(message.header.from_name.get(), message.from_display);
        if (settings.display_log) {
            std::string& line = context.scratch.line;
            line.assign("\nMsg (No. ");
            append_decimal(line, number);
            line += ") to ";
            append_shown_on_console(line, message.to_display);
            line += " from ";
            append_shown_on_console(line, message.from_display);
            context.console.write(line);
        }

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
            cache.settle(position);
            ++base.messages_forwarded;
            ++count;
        }
        base.end_message();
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
                           Console& console, Console& notices, const StopRequest& stop)
{
    load_message_base(base);

    SelectionCache cache(tables, base);
    protect_run(base, plan_protection(settings, tables, base, cache), notices);

    PassOutcome outcome;
    Scratch scratch;
    std::int16_t total = 0;
    if (settings.display_log)
        console.write(plus_ruler + "\n");
    for (int e = 0; e < tables.board_entry_count && outcome.stopped_by == 0; ++e) {
        if ((outcome.stopped_by = stop.pending()) != 0)
            break;
        const FromBoardEntry& entry = tables.board_table[static_cast<std::size_t>(e)];
        if (settings.display_log)
            console.write(format_message("Processing board %s", entry.board_name));
        ForwardContext context{settings, tables, base, console, entry, scratch};
        std::int16_t forwarded = forward_board(context, cache, stop, outcome.stopped_by);
        total = static_cast<std::int16_t>(total + forwarded);
        if (settings.display_log) {
            console.write(format_message("\n%d messages forwarded\n", forwarded));
            console.write(minus_ruler + "\n");
        }
    }

    if (base.messages_forwarded > 0)
        write_back_message_base(base);
    if (outcome.stopped_by != 0) {
        console.write(stop_line(outcome.stopped_by));
        notices.write(format_text("veldorin: stopped by %s at a message boundary; the %d messages forwarded "
                                  "before it are kept\n",
                                  signal_name(outcome.stopped_by), base.messages_forwarded));
    }
    if (settings.display_log) {
        console.write(format_message("Total amount of messages being forwarded: %d\n", total));
        console.write(plus_ruler + "\n");
    }
    outcome.level = base.messages_forwarded > 0 ? LEVEL_FORWARDED : LEVEL_NOTHING_FORWARDED;
    return outcome;
}

}  // namespace veldorin
