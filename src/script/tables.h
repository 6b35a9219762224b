// The name table and the board table that the script fills.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/config_record.h"

namespace veldorin {

inline constexpr int MAX_GROUPS = 10;
inline constexpr int MAX_GROUP_NUMBER = 200;
inline constexpr int MAX_NAME_ENTRIES = 300;
inline constexpr int MAX_BOARD_ENTRIES = 200;
inline constexpr std::size_t PERSON_NAME_CHARS = 35;

struct NetAddress {
    std::uint8_t zone = 0;
    std::int16_t net = 0;
    std::int16_t node = 0;
    std::int16_t point = 0;
};

struct NameEntry {
    // Upper case, at most PERSON_NAME_CHARS characters.
    std::string name;
    // The name's code page 437 form when the script wrote it in UTF-8 with
    // characters beyond ASCII that code page 437 has; empty otherwise.
    std::string cp437_name;
    bool address_valid = false;
    NetAddress address;
    bool board_valid = false;
    std::uint8_t board_number = 0;
    std::string board_name;  // at most BOARD_NAME_CHARS characters
    bool file_valid = false;
    // The DOS path as the script wrote it, whole, in upper case: what the
    // console and the failure texts show.
    std::string file_path;
    // Where file_path lies on this file system, resolved when the item was read.
    std::string file_system_path;
    bool keep_flag = false;
    bool delete_flag = false;
    int group_count = 0;
    int groups[MAX_GROUPS] = {};
};

struct FromBoardEntry {
    std::uint8_t board_number = 0;
    std::string board_name;  // at most BOARD_NAME_CHARS characters
    std::uint8_t msg_attr_or = 0;
    std::uint8_t net_attr_or = 0;
    bool mode_node = false;
    bool mode_board = false;
    bool mode_file = false;
    int group_count = 0;
    int groups[MAX_GROUPS] = {};
};

// A table of at most Capacity entries, every one blank until written. Only
// the entries up to the highest one asked for to be written are made: most
// scripts list a few names, and a run that finds nothing to do should not
// spend its time clearing 90 KB of entries it never reads. The room for all
// of them is taken at the start, so an entry never moves: a pointer to one,
// and its distance from data(), holds for the table's life. Reading is as
// cheap as in an array, since the selection reads names for every header:
// an entry is read only once made (the tables' readers stop at the counts
// of entries filled).
template <typename Entry, std::size_t Capacity>
class EntryTable {
public:
    EntryTable() { entries_.reserve(Capacity); }
    EntryTable(const EntryTable& other) : EntryTable() { entries_ = other.entries_; }
    EntryTable& operator=(const EntryTable& other)
    {
        entries_.reserve(Capacity);
        entries_ = other.entries_;
        return *this;
    }

    Entry& operator[](std::size_t i)
    {
        assert(i < Capacity);
        if (i >= entries_.size())
            entries_.resize(i + 1);
        return entries_[i];
    }
    const Entry& operator[](std::size_t i) const
    {
        assert(i < entries_.size());
        return entries_.data()[i];
    }
    Entry* data() { return entries_.data(); }
    const Entry* data() const { return entries_.data(); }
    static constexpr std::size_t size() { return Capacity; }
    // The entries made so far, in order.
    const Entry* begin() const { return entries_.data(); }
    const Entry* end() const { return entries_.data() + entries_.size(); }

private:
    std::vector<Entry> entries_;
};

// Both tables, blank at the start and filled in script order: the statement
// handlers rely on a field they do not set reading as empty, false or 0.
struct ScriptTables {
    EntryTable<FromBoardEntry, MAX_BOARD_ENTRIES> board_table;
    int board_entry_count = 0;
    EntryTable<NameEntry, MAX_NAME_ENTRIES> name_table;
    int name_entry_count = 0;
    // What the reader counted: the script's lines and the statements accepted
    // per keyword, for the checks at the end of the script.
    int line_count = 0;
    std::array<int, 6> use_count{};
};

}  // namespace veldorin
