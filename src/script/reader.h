// Reading a script: lines, keywords, the whole-script checks and the error format.
#pragma once

#include <string>
#include <vector>

#include "run/config.h"
#include "run/settings.h"
#include "script/scanner.h"
#include "script/tables.h"

namespace veldorin {

// What the statement handlers read from and write into.
struct ScriptContext {
    ScriptScanner scanner;
    RunSettings& settings;
    ScriptTables& tables;
    const ConfigImage& config;
};

// "Error in script file, line %d -> command %s: %s!", errorlevel 4.
[[noreturn]] void script_error(const ScriptContext& context, const std::string& keyword,
                               const std::string& detail);

// Reads and checks the whole script; returns only when it was accepted.
void read_script(const std::string& path, RunSettings& settings, ScriptTables& tables,
                 const ConfigImage& config);

// The two halves of read_script, for callers that hold the script's bytes:
// the statements line by line, then the checks of the script as a whole.
void read_statements(const std::string& contents, RunSettings& settings, ScriptTables& tables,
                     const ConfigImage& config);
void check_whole_script(RunSettings& settings, ScriptTables& tables, const ConfigImage& config);

// The line texts of a script file's bytes: a 0x1A ends the file, CR LF reads
// as LF, every line text ends with its LF (a last line without one gets it),
// and a line text ends at a NUL byte, as a C string would.
std::vector<std::string> split_script_lines(const std::string& contents);

// The statement handlers of the keyword table.
void handle_name(ScriptContext& context);
void handle_fromboard(ScriptContext& context);
void handle_forwardtext(ScriptContext& context);
void handle_keeporiginal(ScriptContext& context);
void handle_pointnet(ScriptContext& context);
void handle_displaylog(ScriptContext& context);

}  // namespace veldorin
