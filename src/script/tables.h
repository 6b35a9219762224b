// The name table and the board table that the script fills.
#pragma once

#include <array>
#include <cstdint>
#include <string>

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

// Both tables, blank at the start and filled in script order: the statement
// handlers rely on a field they do not set reading as empty, false or 0.
struct ScriptTables {
    std::array<FromBoardEntry, MAX_BOARD_ENTRIES> board_table{};
    int board_entry_count = 0;
    std::array<NameEntry, MAX_NAME_ENTRIES> name_table{};
    int name_entry_count = 0;
    // What the reader counted: the script's lines and the statements accepted
    // per keyword, for the checks at the end of the script.
    int line_count = 0;
    std::array<int, 6> use_count{};
};

}  // namespace veldorin
