// Message selection: board, liveness, addressee, groups and the forwarded mark.
#include "forward/selection.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/error.h"

namespace veldorin {

void normalise_addressee(const MsgHdrRecord& header, std::string& key)
{
    // The field holds at most 35 characters: the key is built in place.
    char out[PascalString<35>::capacity];
    std::size_t length = 0;
    const auto count = static_cast<std::int8_t>(header.to_name.length);
    const std::size_t chars = count <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(count), 35);
    bool seen_non_blank = false;
    bool last_was_blank = false;
    for (std::size_t i = 0; i < chars; ++i) {
        char c = static_cast<char>(header.to_name.chars[i]);
        if (c == '\0')
            break;  // the key is a C string
        if (c == ' ') {
            if (!seen_non_blank || last_was_blank)
                continue;
            out[length++] = ' ';
            last_was_blank = true;
        } else {
            out[length++] = upper_ascii(c);
            seen_non_blank = true;
            last_was_blank = false;
        }
    }
    key.assign(out, length);
}

SelectionCache::SelectionCache(const ScriptTables& tables, const MessageBase& base)
    : tables_(tables),
      entry_of_(static_cast<std::size_t>(base.loaded_count()), UNKNOWN),
      unselectable_(static_cast<std::size_t>(base.loaded_count()), false),
      positions_(256),
      name_groups_(static_cast<std::size_t>(tables.name_entry_count))
{
    for (int n = 0; n < tables.name_entry_count; ++n) {
        const NameEntry& name = tables.name_table[static_cast<std::size_t>(n)];
        for (int g = 0; g < name.group_count; ++g)
            name_groups_[static_cast<std::size_t>(n)].set(static_cast<std::size_t>(name.groups[g]));
    }
    for (int i = 0; i < base.loaded_count(); ++i) {
        const MsgIdxRecord& record = base.index_record(static_cast<std::size_t>(i));
        if (record.live())
            positions_[record.board].push_back(static_cast<std::uint16_t>(i));
    }
    // Of several entries with one name only the first is ever used. An entry
    // with a code page 437 form is listed under both keys, each of which
    // stays with the first entry that has it in either form: emplace keeps
    // the entry already there.
    for (int i = 0; i < tables.name_entry_count; ++i) {
        const NameEntry& entry = tables.name_table[static_cast<std::size_t>(i)];
        first_entry_.emplace(entry.name, i);
        if (!entry.cp437_name.empty())
            first_entry_.emplace(entry.cp437_name, i);
    }
    // The names some entry of a board selects: only their headers on that
    // board are wanted again.
    for (int e = 0; e < tables.board_entry_count; ++e) {
        const FromBoardEntry& entry = tables.board_table[static_cast<std::size_t>(e)];
        std::vector<char>& names = fitting_[entry.board_number];
        names.resize(static_cast<std::size_t>(tables.name_entry_count), 0);
        const GroupFit& fit = fit_for(entry);
        for (std::size_t n = 0; n < names.size(); ++n)
            names[n] = static_cast<char>(names[n] || fit.fits[n]);
    }
}

void SelectionCache::learn(MessageBase& base, std::size_t position, const MsgHdrRecord& header)
{
    normalise_addressee(header, key_);
    auto found = first_entry_.find(key_);
    std::int16_t entry = found == first_entry_.end() ? NO_NAME : static_cast<std::int16_t>(found->second);
    entry_of_[position] = entry;
    if (entry == NO_NAME)
        return;
    if (header.msg_attr & ATTR_FORWARDED) {
        unselectable_[position] = true;
        return;
    }
    const std::vector<char>& names = fitting_[base.index_record(position).board];
    if (!names.empty() && names[static_cast<std::size_t>(entry)])
        base.keep_header(position);
}

void SelectionCache::board_scanned(MessageBase& base, std::uint8_t board)
{
    if (base.plain_record_access())
        return;
    scanned_[board] = true;
    std::vector<std::uint16_t>& positions = positions_[board];
    std::size_t kept = 0;
    for (std::uint16_t position : positions)
        if (entry_of_[position] != NO_NAME && !unselectable_[position] && base.index_record(position).live())
            positions[kept++] = position;
    positions.resize(kept);
}

const SelectionCache::GroupFit& SelectionCache::fit_for(const FromBoardEntry& entry)
{
    if (&entry == last_entry_)
        return *last_fit_;
    last_entry_ = &entry;
    auto known = fits_.find(&entry);
    if (known != fits_.end())
        return *(last_fit_ = &known->second);
    GroupFit& fit = fits_[&entry];
    last_fit_ = &fit;
    fit.fits.assign(static_cast<std::size_t>(tables_.name_entry_count), entry.group_count == 0);
    if (entry.group_count == 0) {
        fit.any = tables_.name_entry_count > 0;
        return fit;
    }
    std::bitset<MAX_GROUP_NUMBER + 1> groups;
    for (int g = 0; g < entry.group_count; ++g)
        groups.set(static_cast<std::size_t>(entry.groups[g]));
    for (std::size_t n = 0; n < name_groups_.size(); ++n) {
        fit.fits[n] = (groups & name_groups_[n]).any();
        fit.any = fit.any || fit.fits[n];
    }
    return fit;
}

SelectionVerdict SelectionCache::select(MessageBase& base, const FromBoardEntry& entry, std::size_t position,
                                        MsgHdrRecord& header)
{
    const MsgIdxRecord& record = base.index_record(position);
    if (record.board != entry.board_number)
        return {Selection::other_board};
    if (!record.live())
        return {Selection::not_live};
    if (entry_of_[position] == UNKNOWN || base.plain_record_access()) {
        IoResult got = base.read_header(position, header);
        if (!got.ok())
            return {Selection::unreadable, nullptr, got};
        learn(base, position, header);
    }
    const NameEntry* name = learnt_name(position);
    if (name == nullptr)
        return {Selection::no_listed_name};
    if (!fit_for(entry).fits[static_cast<std::size_t>(entry_index(name))])
        return {Selection::groups_differ, name};
    // Read again, whatever was learnt: an earlier entry of this run may have
    // marked it.
    IoResult got = base.read_header(position, header);
    if (!got.ok())
        return {Selection::unreadable, name, got};
    if (header.msg_attr & ATTR_FORWARDED) {
        mark_unselectable(position);
        return {Selection::forwarded, name};
    }
    return {Selection::selected, name};
}

const NameEntry* SelectionCache::learnt_name(std::size_t position) const
{
    if (entry_of_[position] == NO_NAME)
        return nullptr;
    return &tables_.name_table[static_cast<std::size_t>(entry_of_[position])];
}

}  // namespace veldorin
