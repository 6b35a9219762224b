// Command-line options of veldorin-pack: a dry run or not, renumbering or
// not, and where.
#pragma once

#include <string>

namespace veldorin::pack {

enum class Mode { pack, help, version };

struct Options {
    Mode mode = Mode::pack;
    bool dry_run = false;   // --dry-run: pack on the in-memory overlay, print, write nothing
    bool renumber = false;  // --renumber: the kept messages numbered 1, 2, 3, ... in index order
    std::string directory;  // the board directory; "" is the current one
};

// Reads argv[1..argc-1]. --help and --version take effect where they stand,
// so that a mistake before them is still reported. A command line that
// cannot be obeyed is a usage error (usage_error), as for every base tool.
Options parse_options(int argc, const char* const* argv);

std::string usage_text();

}  // namespace veldorin::pack
