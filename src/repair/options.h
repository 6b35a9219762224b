// Command-line options of veldorin-repair: a dry run or not, a salvage or not, and where.
#pragma once

#include <string>

namespace veldorin::repair {

enum class Mode { repair, help, version };

struct Options {
    Mode mode = Mode::repair;
    bool dry_run = false;   // --dry-run: plan and print, write nothing
    bool salvage = false;   // --salvage: also mend a base another program cut short
    std::string directory;  // the board directory; "" is the current one
    // --apply-journal FILE: roll the journal FILE back as the sysop vouches
    // for it, remove it, and repair nothing else.
    std::string apply_journal;
    // --discard-journal FILE: remove the journal FILE unapplied, then repair.
    std::string discard_journal;
};

// Reads argv[1..argc-1]. --help and --version take effect where they stand,
// so that a mistake before them is still reported. A command line that
// cannot be obeyed is a usage error (usage_error), as for every base tool.
Options parse_options(int argc, const char* const* argv);

std::string usage_text();

}  // namespace veldorin::repair
