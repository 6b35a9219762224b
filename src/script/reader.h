// Reading a script: lines, keywords, the whole-script checks and the error
// format. When read_script returns, the name table, the board table and the
// switches are final for the run; every fault ends the run with errorlevel 4
// before anything of the message base has been touched.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_names.h"
#include "platform/file_system.h"
#include "records/config_record.h"
#include "script/file_item.h"
#include "script/protected_files.h"
#include "script/read_notes.h"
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
    // The files FILE items made; not kept when null.
    std::vector<MadeFile>* made_files = nullptr;
    // The script's path as the command line gave it, which the sysop's line
    // about a fault names.
    std::string script_path;
    // Where the sysop's lines about the script that do not end the run go
    // (a number read as another value than written), each without the
    // program's name and line end: "SCRIPT:LINE: TEXT". None when empty.
    std::function<void(const std::string& line)> note;
    // The line of the first FROMBOARD that asked for NODE mode (0: none),
    // which the checks at the end name.
    int node_mode_line = 0;
};

// "Error in script file, line %d -> command %s: %s!", errorlevel 4. On
// standard error the fault is said as "SCRIPT:LINE: command %s: %s!", then
// ": " and `about` when given (the text at which reading failed, as
// written, and why), and `why` on a line of its own, where the fault
// concerns a file.
[[noreturn]] void script_error(const ScriptContext& context, const std::string& keyword, const std::string& detail,
                               const std::string& about = std::string(), const std::string& why = std::string());

// A line for the sysop about the line in hand that does not end the run:
// "SCRIPT:LINE: TEXT", through context.note.
void script_warning(const ScriptContext& context, const std::string& text);

// The warnings of what a value parser read.
void tell_notes(const ScriptContext& context, const ReadNotes& notes);
// The warnings of what a value parser read, then the fault, about the text
// at which the parser failed.
[[noreturn]] void script_error(const ScriptContext& context, const std::string& keyword, const std::string& detail,
                               const ReadNotes& notes);

// Reads and checks the whole script; returns only when it was accepted.
void read_script(const std::string& path, ScriptContext& context);

// The two halves of read_script, for callers that hold the script's bytes:
// the statements line by line, then the checks of the script as a whole.
void read_statements(const std::string& contents, ScriptContext& context);
void check_whole_script(ScriptContext& context);

// The line texts of a script file's bytes, a piece at a time: a UTF-8
// byte-order mark at the start is dropped, a 0x1A ends the file, CR LF reads
// as LF, every line text ends with its LF (a last line without one gets it),
// and a line text ends at a NUL byte, as a C string would. What no reader
// looks at (the rest of a comment line, a comment behind a statement that
// ends at its ';', what follows a NUL) is not kept.
class ScriptLineSplitter {
public:
    void feed(std::string_view bytes, const std::function<void(std::string&)>& on_line);
    void finish(const std::function<void(std::string&)>& on_line);

private:
    void emit_line(const std::function<void(std::string&)>& on_line, bool had_line_end);
    bool past_start_ = false;  // the byte-order mark is decided
    std::string head_;         // the first bytes until then
    bool ended_ = false;       // a 0x1A was met
    bool cut_at_nul_ = false;
    bool comment_ = false;
    std::string line_;
};

// All the line texts of a script's bytes at once (for tests).
std::vector<std::string> split_script_lines(const std::string& contents);

// Statements one line at a time, as the splitter delivers them.
class StatementReader {
public:
    explicit StatementReader(ScriptContext& context);
    void handle(std::string& line);
    // Records the line count and the statements counted per keyword.
    void finish();

private:
    ScriptContext& context_;
    int use_count_[6] = {};
    // The line each keyword was first accepted on.
    int first_line_[6] = {};
};

// The statement handlers of the keyword table.
void handle_name(ScriptContext& context);
void handle_fromboard(ScriptContext& context);
void handle_forwardtext(ScriptContext& context);
void handle_keeporiginal(ScriptContext& context);
void handle_pointnet(ScriptContext& context);
void handle_displaylog(ScriptContext& context);

}  // namespace veldorin
