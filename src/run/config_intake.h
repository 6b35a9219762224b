// CONFIG.BBS intake: the board's configuration read once, and the settings
// taken from it before the script is read.
#pragma once

#include <memory>

#include "platform/dos_names.h"
#include "platform/file_system.h"
#include "records/config_record.h"
#include "script/settings.h"

namespace veldorin {

// Reads the first 9711 bytes of CONFIG.BBS from the current directory; every
// failure ends the run with its text and errorlevel. No field is validated.
std::unique_ptr<ConfigRecord> read_config(FileSystem& files, DosNames& names);

// The defaults and the values of CONFIG.BBS, before the script is read.
void init_run_settings(RunSettings& settings, const ConfigRecord& config);

}  // namespace veldorin
