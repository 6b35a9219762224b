// The value parsers of the NAME and FROMBOARD statements.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/file_system.h"
#include "records/config_record.h"
#include "script/protected_files.h"
#include "script/reader.h"
#include "script/scanner.h"
#include "script/tables.h"

namespace veldorin {

// Blanks and tabs, an optional sign, digits; the value modulo 65536 read as
// signed 16 bits. Whatever follows the digits is ignored.
std::int16_t read_decimal(std::string_view text);

bool parse_person_name(ScriptScanner& scanner, NameEntry& entry);
bool parse_net_address(ScriptScanner& scanner, NameEntry& entry);
// A board by "#n" or by the start of its CONFIG.BBS name.
bool resolve_board(const std::string& reference, const ConfigRecord& config,
                   char (&board_name)[BOARD_NAME_CHARS + 1], std::uint8_t& board_number);
bool parse_board_item(ScriptScanner& scanner, const ConfigRecord& config, NameEntry& entry);
// Checks the file, creating it empty when it does not exist; a protected
// file is refused. On refusal `why` says, for the sysop, which file and why.
bool parse_file_item(ScriptScanner& scanner, FileSystem& files, DosNames& names, const ProtectedFiles* protect,
                     NameEntry& entry, std::string& why);

// Copies at most n characters and a NUL; returns the number copied.
std::size_t copy_bounded(char* target, std::string_view text, std::size_t n);

// The '@' group list of a NAME or FROMBOARD statement; faults are reported
// with the statement's keyword.
void read_group_list(ScriptContext& context, const char* keyword, std::int16_t (&groups)[MAX_GROUPS],
                     std::int16_t& group_count);

// Fills zone and net of every name entry's address from the own address.
void apply_address_defaults(const RunSettings& settings, ScriptTables& tables);

}  // namespace veldorin
