// Command-line options of veldorin-dump: what to show, where, and the usage text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace veldorin::dump {

enum class Mode { list, check, help, version };

struct Options {
    Mode mode = Mode::list;
    bool text = false;                   // --text: the messages' texts too
    std::optional<int> board_number;     // --board N
    std::optional<std::string> board_name;  // --board NAME, matched against CONFIG.BBS
    std::optional<std::size_t> position;    // --message POS
    std::optional<std::int16_t> number;     // --number N, 1 to 32767
    std::string directory;               // the board directory; "" is the current one
};

// Reads argv[1..argc-1]. --help and --version take effect where they stand,
// so that a mistake before them is still reported. A command line that
// cannot be obeyed is a usage error (usage_error).
Options parse_options(int argc, const char* const* argv);

std::string usage_text();

}  // namespace veldorin::dump
