// Message selection: board, liveness, addressee, groups and the forwarded mark.
#include "forward/select.h"

#include <cstring>

#include "msgbase/text_store.h"
#include "run/failure.h"
#include "run/text_format.h"

namespace veldorin {

// Walks the loaded messages of one board and hands those that pass the tests to the forwarding
// actions. forward_board() takes its candidates from the SelectionCache, which looks up the
// addressee's name entry from the header and remembers it by position, so that later entries for
// the same board can pass over unlisted addressees. The ways run as netmail, board copy and file,
// with the original disposed of last. board_scanned() has to wait until the walk is over, because
// it replaces the list being walked.
std::string normalise_addressee(const MsgHdrRecord& header)
{
    std::string field = header.to_name();
    std::string key;
    bool seen_non_blank = false;
    bool last_was_blank = false;
    for (char c : field) {
        if (c == ' ') {
            // Leading blanks and repeats are skipped, but one trailing blank survives: "  John
            // Doe " ends as "JOHN DOE ".
            if (!seen_non_blank || last_was_blank)
                continue;
            key += ' ';
            last_was_blank = true;
        } else {
            key += c;
            seen_non_blank = true;
            last_was_blank = false;
        }
    }
    return to_upper_ascii(until_nul(key));
}

bool groups_match(const FromBoardEntry& board, const NameEntry& name)
{
    // An entry without groups takes every name, even one that has no groups itself. An entry with
    // groups refuses a name without any, since the loops then find no pair.
    if (board.group_count == 0)
        return true;
    for (int b = 0; b < board.group_count; ++b)
        for (int n = 0; n < name.group_count; ++n)
            if (board.groups[b] == name.groups[n])
                return true;
    return false;
}

std::int16_t take_message_number(MessageBase& base, int board)
{
    // A number past 32767 would wrap to a negative one, which marks a dead
    // index record: the message would be lost, so the run ends instead.
    std::int16_t high = base.info_image.high_msg();
    // Tested before any counter is touched. A high number of 32766 still yields 32767; the call
    // after that ends the run.
    if (base.index_count >= static_cast<int>(MAX_INDEX_RECORDS) || high < 0 || high == INT16_MAX)
        fail(LEVEL_DATA_FILE, "An early program termination happened because of "
                              "QUICKBBS-message-base getting too big!");
    auto number = static_cast<std::int16_t>(high + 1);
    // The number is claimed in the info image at once, so that the next call hands out a different
    // one.
    base.info_image.set_high_msg(number);
    base.info_image.count_message(board, +1);
    return number;
}

void read_header(MessageBase& base, std::size_t position, MsgHdrRecord& header)
{
    if (!base.headers.read(base, position, header.bytes.data()))
        fail_file(LEVEL_DATA_FILE, "Error when reading file <%s>!", BASE_FILE_NAMES[MSGHDR]);
}

// The board tables have 256 slots, so every std::uint8_t board number is a valid index. The index
// is walked upwards, which keeps each board's positions ascending.
SelectionCache::SelectionCache(const ScriptTables& tables, const MessageBase& base)
    : tables_(tables),
      entry_of_(static_cast<std::size_t>(base.loaded_index_count), UNKNOWN),
      positions_(256),
      narrowed_(256, false)
{
    // Records that are not live at load never become live: only the run's
    // own appends are new, and they lie behind the loaded ones.
    for (int i = 0; i < base.loaded_index_count; ++i) {
        auto position = static_cast<std::size_t>(i);
        if (base.index_image.msg_number(position) >= 1)
            positions_[base.index_image.board(position)].push_back(static_cast<std::uint16_t>(i));
    }
    // Of several entries with one name only the first is ever used.
    for (int i = 0; i < tables.name_entry_count; ++i)
        first_entry_.emplace(tables.name_table[static_cast<std::size_t>(i)].name, i);
}

// Narrows a board's list a single time. Positions still UNKNOWN, such as those found dead before
// their header was looked at, stay in it. Under plain record access the list is left whole, since
// name_for() then looks up every message afresh.
void SelectionCache::board_scanned(std::uint8_t board)
{
    if (narrowed_[board] || plain_record_access)
        return;
    std::vector<std::uint16_t> named;
    for (std::uint16_t position : positions_[board])
        if (entry_of_[position] != NO_NAME)
            named.push_back(position);
    positions_[board] = std::move(named);
    narrowed_[board] = true;
}

const NameEntry* SelectionCache::name_for(MessageBase& base, std::size_t position)
{
    if (entry_of_[position] == UNKNOWN || plain_record_access) {
        MsgHdrRecord header;
        read_header(base, position, header);
        // The lookup is exact, so a table name matches only if it is already in the normalised
        // form.
        auto found = first_entry_.find(normalise_addressee(header));
        entry_of_[position] =
            found == first_entry_.end() ? NO_NAME : static_cast<std::int16_t>(found->second);
    }
    if (entry_of_[position] == NO_NAME)
        return nullptr;
    return &tables_.name_table[static_cast<std::size_t>(entry_of_[position])];
}

std::int16_t forward_board(const RunSettings& settings, const ScriptTables& tables,
                           MessageBase& base, Console& console, const FromBoardEntry& entry,
                           SelectionCache& cache)
{
    ForwardContext context{settings, tables, base, console, entry};
    std::int16_t count = 0;
    for (std::uint16_t visited : cache.positions_of(entry.board_number)) {
        auto position = static_cast<std::size_t>(visited);
        // Asked again at each visit: the list may still hold a message that was live at load and
        // has been deleted by an earlier entry.
        std::int16_t number = base.index_image.msg_number(position);
        if (number < 1)
            continue;

        SelectedMessage message;
        message.position = position;
        message.name = cache.name_for(base, position);
        if (message.name == nullptr || !groups_match(entry, *message.name))
            continue;
        read_header(base, position, message.header);
        // Tested on a header read just now, not on anything cached, because an earlier entry of
        // the run may have set the mark.
        if (message.header.msg_attr() & ATTR_FORWARDED)
            continue;

        message.to_display = to_upper_ascii(until_nul(message.header.to_name()));
        message.from_display = to_upper_ascii(until_nul(message.header.from_name()));
        if (settings.display_log)
            console.write(format_text("\nMsg (No. %d) to %s from %s", number,
                                      message.to_display.c_str(), message.from_display.c_str()));

        base.begin_message();
        read_message_text(base, message.header.start_block(), message.header.block_count(),
                          message.text);
        const NameEntry& name = *message.name;
        bool acted = false;
        // A way is taken when the entry asks for it and the name has a valid target for it. The
        // three tests are independent, so one message can go several ways.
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
        // A message that no way could take is neither disposed of nor counted. One that went out
        // as netmail and as a copy counts once.
        if (acted) {
            dispose_of_original(context, message);
            ++base.messages_forwarded;
            ++count;
        }
        base.end_message();
    }
    cache.board_scanned(entry.board_number);
    return count;
}

}  // namespace veldorin
