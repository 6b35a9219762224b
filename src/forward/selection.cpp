// Message selection: board, liveness, addressee, groups and the forwarded mark.
#include "forward/selection.h"

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"
#include "platform/error.h"

namespace veldorin {

AddresseeKey fold_addressee(const unsigned char* chars, std::size_t count) noexcept
{
    unsigned char out[AddresseeKey::WORDS * 8] = {};
    const std::size_t end = std::min(count, AddresseeKey::CHARS);
    std::size_t length = 0;
    // A blank is written only behind a character that is not one: this
    // drops the leading blanks and makes each run of them one.
    bool after_blank = true;
    for (std::size_t i = 0; i < end; ++i) {
        const unsigned char c = chars[i];
        if (c == '\0')
            break;  // the key is a C string
        if (c == ' ') {
            if (after_blank)
                continue;
            after_blank = true;
            out[length++] = ' ';
        } else {
            after_blank = false;
            out[length++] = static_cast<unsigned char>(upper_ascii(static_cast<char>(c)));
        }
    }
    AddresseeKey key;
    std::memcpy(key.words, out, sizeof out);
    return key;
}

AddresseeKey addressee_key(const MsgHdrRecord& header)
{
    const auto count = static_cast<std::int8_t>(header.to_name.length);
    return fold_addressee(header.to_name.chars, count <= 0 ? 0 : static_cast<std::size_t>(count));
}

AddresseeTable::AddresseeTable(const ScriptTables& tables)
{
    const std::size_t names = static_cast<std::size_t>(std::max(tables.name_entry_count, 0));
    keys_.reserve(2 * names);
    entries_.reserve(2 * names);
    // At most a quarter full (a name may bring two keys), so that a probe
    // seldom goes past its first slot.
    std::size_t capacity = 16;
    shift_ = 60;
    while (capacity < 4 * names) {
        capacity *= 2;
        --shift_;
    }
    slots_.assign(capacity, -1);
    mask_ = capacity - 1;
    for (std::size_t i = 0; i < names; ++i) {
        const NameEntry& entry = tables.name_table[i];
        add(entry.name, static_cast<int>(i));
        if (!entry.cp437_name.empty())
            add(entry.cp437_name, static_cast<int>(i));
    }
}

std::size_t AddresseeTable::slot_of(const AddresseeKey& key) const noexcept
{
    // Each word mixed in by a multiply, whose high bits depend on all of
    // the bits below them: the slot is taken from the top.
    std::uint64_t h = 0;
    for (std::uint64_t word : key.words)
        h = (h ^ word) * 0x9E3779B97F4A7C15u;
    h ^= h >> 29;
    return static_cast<std::size_t>((h * 0xBF58476D1CE4E5B9u) >> shift_);
}

void AddresseeTable::add(std::string_view name, int entry)
{
    // Only a name that is its own key can equal a header's key.
    if (name.size() > AddresseeKey::CHARS)
        return;
    const AddresseeKey key = fold_addressee(reinterpret_cast<const unsigned char*>(name.data()), name.size());
    unsigned char folded[sizeof key.words];
    std::memcpy(folded, key.words, sizeof folded);
    if (std::memcmp(folded, name.data(), name.size()) != 0 || (name.size() < sizeof folded && folded[name.size()] != 0))
        return;
    std::size_t at = slot_of(key);
    while (slots_[at] >= 0) {
        if (keys_[static_cast<std::size_t>(slots_[at])] == key)
            return;  // the first entry with this key keeps it
        at = (at + 1) & mask_;
    }
    slots_[at] = static_cast<std::int16_t>(keys_.size());
    keys_.push_back(key);
    entries_.push_back(static_cast<std::int16_t>(entry));
}

int AddresseeTable::find(const AddresseeKey& key) const noexcept
{
    for (std::size_t at = slot_of(key);; at = (at + 1) & mask_) {
        const std::int16_t k = slots_[at];
        if (k < 0)
            return -1;
        if (keys_[static_cast<std::size_t>(k)] == key)
            return entries_[static_cast<std::size_t>(k)];
    }
}

SelectionCache::SelectionCache(const ScriptTables& tables, const MessageBase& base)
    : tables_(tables),
      addressees_(tables),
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
    // Counted first, so that each board's list is made at its size.
    std::size_t on_board[256] = {};
    for (int i = 0; i < base.loaded_count(); ++i) {
        const MsgIdxRecord& record = base.index_record(static_cast<std::size_t>(i));
        if (record.live())
            ++on_board[record.board];
    }
    for (std::size_t b = 0; b < 256; ++b)
        positions_[b].reserve(on_board[b]);
    for (int i = 0; i < base.loaded_count(); ++i) {
        const MsgIdxRecord& record = base.index_record(static_cast<std::size_t>(i));
        if (record.live())
            positions_[record.board].push_back(static_cast<std::uint16_t>(i));
    }
    // The names some entry of a board selects: only their headers on that
    // board are wanted again.
    fit_of_entry_.resize(static_cast<std::size_t>(tables.board_entry_count));
    for (int e = 0; e < tables.board_entry_count; ++e) {
        const FromBoardEntry& entry = tables.board_table[static_cast<std::size_t>(e)];
        const GroupFit& fit = fit_of_groups(entry);
        fit_of_entry_[static_cast<std::size_t>(e)] = &fit;
        if (!fit.any)
            continue;
        std::vector<char>& names = fitting_[entry.board_number];
        names.resize(static_cast<std::size_t>(tables.name_entry_count), 0);
        for (std::size_t n = 0; n < names.size(); ++n)
            names[n] = static_cast<char>(names[n] | fit.fits[n]);
    }
}

void SelectionCache::learn(MessageBase& base, std::size_t position, const MsgHdrRecord& header)
{
    const auto entry = static_cast<std::int16_t>(addressees_.find(addressee_key(header)));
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
    const FromBoardEntry* first = tables_.board_table.data();
    if (&entry >= first && &entry < first + fit_of_entry_.size())
        return *fit_of_entry_[static_cast<std::size_t>(&entry - first)];
    return fit_of_groups(entry);
}

const SelectionCache::GroupFit& SelectionCache::fit_of_groups(const FromBoardEntry& entry)
{
    // The set of groups as its members in order, each once.
    std::string groups;
    GroupSet set;
    for (int g = 0; g < entry.group_count; ++g)
        set.set(static_cast<std::size_t>(entry.groups[g]));
    for (std::size_t g = 0; g < set.size(); ++g)
        if (set.test(g))
            groups += static_cast<char>(g);
    auto [known, made] = fit_of_groups_.try_emplace(groups, nullptr);
    if (!made)
        return *known->second;
    fits_.push_back(std::make_unique<GroupFit>());
    GroupFit& fit = *fits_.back();
    known->second = &fit;
    fit.fits.assign(static_cast<std::size_t>(tables_.name_entry_count), entry.group_count == 0);
    if (entry.group_count == 0) {
        fit.any = tables_.name_entry_count > 0;
        return fit;
    }
    for (std::size_t n = 0; n < name_groups_.size(); ++n) {
        fit.fits[n] = (set & name_groups_[n]).any();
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
    const bool plain = base.plain_record_access();
    bool read = false;
    if (entry_of_[position] == UNKNOWN || plain) {
        IoResult got = base.read_header(position, header);
        if (!got.ok())
            return {Selection::unreadable, nullptr, got};
        learn(base, position, header);
        read = !plain;
    }
    const NameEntry* name = learnt_name(position);
    if (name == nullptr)
        return {Selection::no_listed_name};
    if (!fit_for(entry).fits[static_cast<std::size_t>(entry_index(name))])
        return {Selection::groups_differ, name};
    // Marked forwarded, or kept or deleted (and so no longer live) by an
    // entry before: its header need not be read to know.
    if (unselectable_[position] && !plain)
        return {Selection::forwarded, name};
    // Read again unless read just now: an earlier entry of this run may
    // have marked it (the plain path always reads again).
    if (!read) {
        IoResult got = base.read_header(position, header);
        if (!got.ok())
            return {Selection::unreadable, name, got};
    }
    if (header.msg_attr & ATTR_FORWARDED) {
        mark_unselectable(position);
        return {Selection::forwarded, name};
    }
    return {Selection::selected, name};
}

IoResult SelectionCache::pass_over(MessageBase& base, std::size_t position, MsgHdrRecord& header)
{
    const MsgIdxRecord& record = base.index_record(position);
    if (!record.live() || entry_of_[position] != UNKNOWN)
        return IoResult::done();
    IoResult got = base.read_header(position, header);
    // Where another entry of the board selects, that entry's scan wants the
    // name: learnt now, the header is not read a second time.
    if (got.ok() && !fitting_[record.board].empty())
        learn(base, position, header);
    return got;
}

// The position must have been through learn(): UNKNOWN is -2 and is not caught here, so it would
// index outside the name table.
const NameEntry* SelectionCache::learnt_name(std::size_t position) const
{
    if (entry_of_[position] == NO_NAME)
        return nullptr;
    return &tables_.name_table[static_cast<std::size_t>(entry_of_[position])];
}

}  // namespace veldorin
