// The run-wide settings: the switches of the script and the values taken from
// CONFIG.BBS. Set before and while the script is read, read-only afterwards.
#pragma once

#include <cstdint>

namespace veldorin {

struct RunSettings {
    bool forward_text = true;
    bool keep_original = false;
    bool display_log = true;
    std::int16_t point_net = 0;
    std::uint8_t own_zone = 0;
    std::int16_t own_net = 0;
    std::int16_t own_node = 0;
    bool own_address_valid = false;
    std::uint8_t netmail_board = 0;
    bool netmail_board_present = false;
    bool node_mode_demanded = false;
};

}  // namespace veldorin
