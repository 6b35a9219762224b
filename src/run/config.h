// CONFIG.BBS intake: the image of the board's configuration and the settings taken from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/settings.h"

namespace veldorin {

inline constexpr std::size_t CONFIG_IMAGE_SIZE = 9711;
inline constexpr std::size_t CONFIG_BOARD_RECORDS = 1911;
inline constexpr std::size_t CONFIG_BOARD_RECORD_SIZE = 39;
inline constexpr const char* CONFIG_FILE_NAME = "CONFIG.BBS";

using ConfigImage = std::vector<unsigned char>;

// Reads the first 9711 bytes of CONFIG.BBS from the current directory; every
// failure ends the run with its text and errorlevel.
ConfigImage read_config_image();

// The defaults and the values of CONFIG.BBS, before the script is read.
void init_run_settings(RunSettings& settings, const ConfigImage& config);

// The name of board n (1 to 200) as CONFIG.BBS holds it, cut to 16
// characters; "" when the board is not set up.
std::string config_board_name(const ConfigImage& config, int board);

}  // namespace veldorin
