// Command-line options of veldorin-preview: its own option, and the
// arguments it hands on to the run as veldorin would get them.
#pragma once

#include <string>
#include <vector>

namespace veldorin::preview {

inline constexpr const char* PROGRAM = "veldorin-preview";

enum class Mode { preview, help, version };

struct Options {
    Mode mode = Mode::preview;
    bool messages = false;  // --messages: each new message listed as veldorin-dump lists it
    // Everything that is not an option of the preview, in order: the run's
    // own command line, so that a wrong count of scripts ends the preview
    // as it ends the run.
    std::vector<std::string> run_arguments;
};

// Reads argv[1..argc-1] in the GNU manner: options anywhere, "--" ends
// them. --help and --version take effect where they stand, so that a
// mistake before them is still reported. An option the preview does not
// know is a usage error (usage_error), as for every base tool.
Options parse_options(int argc, const char* const* argv);

std::string usage_text();

}  // namespace veldorin::preview
