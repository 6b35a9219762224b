// A representative job for the tests that fail, kill or cut the power under
// a run: four boards, netmail, copies and exports, KEEP and DELETE, a message
// on the netmail board, one export file shared by two names and one that the
// script's FILE item creates. A second run over its result leaves it alone:
// the netmails and copies it writes land where no later scan selects them.
#pragma once

#include <filesystem>

namespace fixture {

// The board, SHARED.TXT and the script S.SCR; ANNA.TXT is made by the run.
void write_representative_job(const std::filesystem::path& dir);

// The line of the script whose FILE item names the file.
inline constexpr int SHARED_TXT_LINES[] = {2, 3};
inline constexpr int ANNA_TXT_LINE = 4;

}  // namespace fixture
