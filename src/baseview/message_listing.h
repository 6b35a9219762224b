// One message position as veldorin-dump lists it: the msg line, a damage
// line for each field that cannot be trusted, and on request its text. Every
// tool that shows a message shows it in these words, so that its lines can
// be compared with the dump's.
#pragma once

#include <string>

#include "baseview/base_image.h"
#include "baseview/board_names.h"
#include "baseview/message_view.h"

namespace veldorin {

// " area=\"NAME\"" for a board that CONFIG.BBS names, else "".
std::string area_word(const BoardNames& names, int board);

// The lines of one position, each ended by '\n'; with `with_text` the text
// lines and the end line follow. Reads nothing outside the image's files.
std::string message_lines(const BaseImage& base, const BoardNames& names, const MessageView& view, bool with_text);

}  // namespace veldorin
