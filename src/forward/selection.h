// Message selection: which loaded messages a board entry forwards. The rule,
// written once in SelectionCache::select(): a message is selected when its
// index record lies on the entry's board and is live, its normalised
// addressee equals a listed name or the code page 437 form of one (the first
// such entry wins), the groups fit and its header does not carry the
// forwarded mark. The board pass forwards what it selects; the journal's
// plan protects what it selects and some way can take.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/message_base.h"
#include "platform/io_result.h"
#include "records/base_records.h"
#include "script/tables.h"

namespace veldorin {

// The addressee key, folded into a fixed size: leading blanks dropped, runs
// of blanks made one, ASCII letters in upper case (every other byte as it
// is), up to a NUL or the field's 35 characters; the bytes behind it are
// zero. A key holds no NUL, so two keys are equal exactly when the texts
// they fold are, and a comparison is five words.
struct AddresseeKey {
    static constexpr std::size_t CHARS = PascalString<35>::capacity;
    static constexpr std::size_t WORDS = (CHARS + 7) / 8;
    std::uint64_t words[WORDS] = {};

    friend bool operator==(const AddresseeKey&, const AddresseeKey&) = default;
};
// Folds the first `count` bytes of a text (at most CHARS are looked at).
AddresseeKey fold_addressee(const unsigned char* chars, std::size_t count) noexcept;
// The key of a header's addressee field, its length byte read as the rest
// of the program reads it.
AddresseeKey addressee_key(const MsgHdrRecord& header);

// The listed names by their folded keys, for the lookup of every header: an
// open-addressing table of at most a few kilobytes, made once a run. A name answers
// to its key and, when it has one, the key of its code page 437 form; of
// several entries with one key (in either form) the first in the script
// answers. A name that is not its own key (one no header's key can equal,
// as a name of lower-case letters or of more than 35 characters) answers
// to nothing.
class AddresseeTable {
public:
    explicit AddresseeTable(const ScriptTables& tables);
    // The index in the name table of the entry a key answers to, or -1.
    int find(const AddresseeKey& key) const noexcept;

private:
    // The keys in the order they were added, with their entries; each slot
    // holds the number of a key, or -1, so that the table itself is small.
    std::vector<AddresseeKey> keys_;
    std::vector<std::int16_t> entries_;
    std::vector<std::int16_t> slots_;
    std::size_t mask_ = 0;
    unsigned shift_ = 60;  // 64 less the bits of a slot's number
    std::size_t slot_of(const AddresseeKey& key) const noexcept;
    void add(std::string_view name, int entry);
};

// What the rule says of one message for one board entry: selected, or the
// first test it failed.
enum class Selection : std::uint8_t {
    selected,
    other_board,     // its index record lies on another board
    not_live,        // its index record's number is below 1
    no_listed_name,  // its addressee is no listed name
    groups_differ,   // the name's groups do not fit the entry's
    forwarded,       // its header carries the forwarded mark
    unreadable,      // its header could not be read
};

// Whether the verdict comes from the message alone, not from the entry's
// groups, so that it holds for every entry of the message's board: none of
// them selects it either.
constexpr bool holds_for_every_entry(Selection selection)
{
    return selection == Selection::not_live || selection == Selection::no_listed_name ||
           selection == Selection::forwarded || selection == Selection::unreadable;
}

// The rule's answer for one message and one board entry: the selection,
// with the name entry and the failed read it came upon.
struct SelectionVerdict {
    Selection selection;
    const NameEntry* name = nullptr;   // the name entry, once the addressee is known to be listed
    IoResult read = IoResult::done();  // the failed read, when unreadable
};

// What the scans of one run learn about the loaded messages, so that every
// board entry after the first costs only a walk of the in-memory index. The
// addressee of a message never changes during a run, and records that are
// not live at load never become live: only the run's own appends are new,
// and they lie behind the loaded ones.
class SelectionCache {
public:
    SelectionCache(const ScriptTables& tables, const MessageBase& base);

    // The selection rule: whether `entry` selects the loaded message at
    // `position`. The header is read into `header` once the addressee is
    // known to be listed with fitting groups; a header that cannot be read
    // is the caller's to report (or to pass over, while planning).
    SelectionVerdict select(MessageBase& base, const FromBoardEntry& entry, std::size_t position, MsgHdrRecord& header);

    // The positions a scan of `board` visits, ascending: at first those live
    // at load; after each scan of the board, only those that a later scan
    // could still select: addressed to a listed name, and neither marked
    // forwarded nor disposed of.
    const std::vector<std::uint16_t>& positions_of(std::uint8_t board) const { return positions_[board]; }
    void board_scanned(MessageBase& base, std::uint8_t board);
    // Whether a scan of the board went through all of it, so that each of
    // its headers is known to be readable.
    bool scanned(std::uint8_t board) const { return scanned_[board]; }
    // A loaded message that no scan of this run can select any more: its
    // header carries the forwarded mark, or it was kept or deleted. Later
    // scans of its board pass it by.
    void mark_unselectable(std::size_t position) { unselectable_[position] = true; }

    // Which name entries share a group with a board entry (all, for an entry
    // without groups), by their index in the name table; `any` is false
    // when none does, so that the scan has nothing to select.
    struct GroupFit {
        std::vector<char> fits;
        bool any = false;
    };
    // Worked out once per set of groups: entries with equal groups (a long
    // script repeats them) share one.
    const GroupFit& fit_for(const FromBoardEntry& entry);
    // Whether any listed name fits `entry`'s groups and `fits_way` says a
    // way of the entry can take that name's mail.
    template <typename FitsWay>
    bool any_name(const FromBoardEntry& entry, FitsWay fits_way)
    {
        const GroupFit& fit = fit_for(entry);
        for (std::size_t n = 0; n < fit.fits.size(); ++n)
            if (fit.fits[n] && fits_way(tables_.name_table[n]))
                return true;
        return false;
    }
    // The index of the name entry a message is addressed to (the first of
    // its name), or -1.
    int entry_index(const NameEntry* name) const
    {
        return name == nullptr ? -1 : static_cast<int>(name - tables_.name_table.data());
    }

    // For a scan by an entry no name's groups fit, which selects nothing:
    // reads the header of the loaded message at `position` only to learn
    // that it can be read (a header that cannot be read ends the run
    // whichever entry comes upon it), without looking its addressee up
    // unless another entry of the board wants it. Done, or the failed read;
    // a message not live, or whose header was read before, is not read.
    IoResult pass_over(MessageBase& base, std::size_t position, MsgHdrRecord& header);

private:
    static constexpr std::int16_t UNKNOWN = -2, NO_NAME = -1;
    using GroupSet = std::bitset<MAX_GROUP_NUMBER + 1>;
    const ScriptTables& tables_;
    AddresseeTable addressees_;
    std::vector<std::int16_t> entry_of_;
    std::vector<bool> unselectable_;
    std::vector<std::vector<std::uint16_t>> positions_;
    std::vector<bool> scanned_ = std::vector<bool>(256, false);
    // Each name entry's groups as a set, so that a fit is a few words ANDed.
    std::vector<GroupSet> name_groups_;
    // The fits made, each for one set of groups, found by the set's words;
    // and the fit of each entry of the board table, by its index there.
    std::vector<std::unique_ptr<GroupFit>> fits_;
    std::map<std::string, const GroupFit*> fit_of_groups_;
    std::vector<const GroupFit*> fit_of_entry_;
    std::vector<std::vector<char>> fitting_ = std::vector<std::vector<char>>(256);

    const GroupFit& fit_of_groups(const FromBoardEntry& entry);
    // Takes in what a header read for the first time tells: its name entry,
    // whether no scan can select it already, whether its header is wanted
    // again.
    void learn(MessageBase& base, std::size_t position, const MsgHdrRecord& header);
    // The name entry of a position whose header was read already, or nullptr.
    const NameEntry* learnt_name(std::size_t position) const;
};

}  // namespace veldorin
