// CONFIG.BBS, as far as the programs read it: the system's own address, the
// netmail board and the names of the 200 boards. The file is only read; the
// bytes between these fields are kept as they are and never looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "records/little_endian.h"
#include "records/pstring.h"

namespace veldorin {

inline constexpr const char* CONFIG_FILE_NAME = "CONFIG.BBS";
// Board names are served up to this many characters.
inline constexpr std::size_t BOARD_NAME_CHARS = 16;

// One board's record: only its name is read; a length byte of 0 means the
// board is not set up.
struct ConfigBoardRecord {
    PascalString<38> name;
};

struct ConfigRecord {
    unsigned char not_read_0[598];
    std::uint8_t own_zone;
    unsigned char not_read_599[1];
    little16_t own_net;
    little16_t own_node;
    unsigned char not_read_604[20];
    std::uint8_t netmail_board;  // 0: the system has no netmail board
    unsigned char not_read_625[1286];
    ConfigBoardRecord boards[200];  // board n (1 to 200) at index n - 1

    // Board n's name (1 to 200) as the programs use it: cut to
    // BOARD_NAME_CHARS characters; "" when the board is not set up.
    std::string board_name(int board) const
    {
        return pstr_to_cstr(boards[board - 1].name.field(), BOARD_NAME_CHARS);
    }
};

inline constexpr std::size_t CONFIG_RECORD_SIZE = 9711;
static_assert(sizeof(ConfigBoardRecord) == 39);
static_assert(sizeof(ConfigRecord) == CONFIG_RECORD_SIZE);
static_assert(offsetof(ConfigRecord, own_zone) == 598);
static_assert(offsetof(ConfigRecord, own_net) == 600);
static_assert(offsetof(ConfigRecord, own_node) == 602);
static_assert(offsetof(ConfigRecord, netmail_board) == 624);
static_assert(offsetof(ConfigRecord, boards) == 1911);
static_assert(alignof(ConfigRecord) == 1);

}  // namespace veldorin
