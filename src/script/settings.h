// The run-wide settings: the switches of the script and the values taken from
// CONFIG.BBS. Set before and while the script is read, read-only afterwards.
#pragma once

#include <cstdint>

namespace veldorin {

struct RunSettings {
    std::int16_t forward_text = 1;
    std::int16_t keep_original = 0;
    std::int16_t display_log = 1;
    std::int16_t point_net = 0;
    std::uint8_t own_zone = 0;
    std::int16_t own_net = 0;
    std::int16_t own_node = 0;
    std::int16_t own_address_valid = 0;
    std::uint8_t netmail_board = 0;
    std::int16_t netmail_board_present = 0;
    std::int16_t node_mode_demanded = 0;
};

}  // namespace veldorin
