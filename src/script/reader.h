// Reading a script: lines, keywords, the whole-script checks and the error
// format. When read_script returns, the name table, the board table and the
// switches are final for the run; every fault ends the run with errorlevel 4
// before anything of the message base has been touched.
#pragma once

#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/file_system.h"
#include "records/config_record.h"
#include "script/protected_files.h"
#include "script/scanner.h"
#include "script/settings.h"
#include "script/tables.h"

namespace veldorin {

// What the statement handlers read from and write into: the line in hand,
// the settings and tables they fill, CONFIG.BBS for board references, and the
// file system in which FILE items are checked and created.
struct ScriptContext {
    ScriptContext(RunSettings& settings, ScriptTables& tables, const ConfigRecord& config, FileSystem& files,
                  DosNames& names)
        : settings(settings), tables(tables), config(config), files(files), names(names)
    {
    }
    ScriptScanner scanner;
    RunSettings& settings;
    ScriptTables& tables;
    const ConfigRecord& config;
    FileSystem& files;
    DosNames& names;
    // The files no FILE item may name; none when null.
    const ProtectedFiles* protected_files = nullptr;
};

// "Error in script file, line %d -> command %s: %s!", errorlevel 4.
// `why` is the line for the sysop on standard error, where the fault concerns
// a file.
[[noreturn]] void script_error(const ScriptContext& context, const std::string& keyword, const std::string& detail,
                               const std::string& why = std::string());

// Reads and checks the whole script; returns only when it was accepted.
void read_script(const std::string& path, ScriptContext& context);

// The two halves of read_script, for callers that hold the script's bytes:
// the statements line by line, then the checks of the script as a whole.
void read_statements(const std::string& contents, ScriptContext& context);
void check_whole_script(ScriptContext& context);

// The line texts of a script file's bytes: a UTF-8 byte-order mark at the
// start is dropped, a 0x1A ends the file, CR LF reads as LF, every line text
// ends with its LF (a last line without one gets it), and a line text ends at
// a NUL byte, as a C string would.
std::vector<std::string> split_script_lines(const std::string& contents);

// The statement handlers of the keyword table.
void handle_name(ScriptContext& context);
void handle_fromboard(ScriptContext& context);
void handle_forwardtext(ScriptContext& context);
void handle_keeporiginal(ScriptContext& context);
void handle_pointnet(ScriptContext& context);
void handle_displaylog(ScriptContext& context);

}  // namespace veldorin
