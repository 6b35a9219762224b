// Command-line options of veldorin-dump: what to show, where, and the usage text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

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

// A command line that cannot be obeyed; the text is the whole complaint.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads argv[1..argc-1]. --help and --version take effect where they stand,
// so that a mistake before them is still reported.
Options parse_options(int argc, const char* const* argv);

// The one DIRECTORY operand, as this inspector and the repair take it: a
// second operand, or an empty one, is a UsageError.
void take_directory_operand(std::string_view arg, std::string& directory, bool& seen);

std::string usage_text();
std::string version_text();

}  // namespace veldorin::dump
