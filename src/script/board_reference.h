// Boards named in the script: "#n", or the start of a CONFIG.BBS board name.
#pragma once

#include <cstdint>
#include <string>

#include "records/config_record.h"
#include "script/read_notes.h"
#include "script/scanner.h"
#include "script/tables.h"

namespace veldorin {

// A board by "#n" or by the start of its CONFIG.BBS name. `notes`, when
// given, are told of a board number read as another than written and of
// why the reference names no board.
bool resolve_board(const std::string& reference, const ConfigRecord& config,
                   std::string& board_name, std::uint8_t& board_number, ReadNotes* notes = nullptr);
// The board of a NAME statement's BOARD item.
bool parse_board_item(ScriptScanner& scanner, const ConfigRecord& config, NameEntry& entry,
                      ReadNotes* notes = nullptr);

}  // namespace veldorin
