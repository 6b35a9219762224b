// The script reader: recognises each statement's keyword and hands the line to its handler.
#include "script/reader.h"

#include <cstring>
#include <string_view>
#include <tuple>

#include "platform/failure.h"
#include "script/values.h"

namespace veldorin {

namespace {

struct KeywordRow {
    const char* keyword;
    void (*handler)(ScriptContext&);
    bool required;
    bool unique;
};

// The order matters: it is the order of the not-found checks.
constexpr KeywordRow keyword_table[] = {
    {"NAME", handle_name, true, false},
    {"FROMBOARD", handle_fromboard, true, false},
    {"FORWARDTEXT", handle_forwardtext, false, true},
    {"KEEPORIGINAL", handle_keeporiginal, false, true},
    {"POINTNET", handle_pointnet, false, true},
    {"DISPLAYLOG", handle_displaylog, false, true},
};
constexpr std::size_t keyword_rows = sizeof keyword_table / sizeof keyword_table[0];
static_assert(keyword_rows == std::tuple_size_v<decltype(ScriptTables::use_count)>);

// A read error must not pass for the end of the file: the statements after
// it would be missing without a word, and the run would go on.
std::string read_whole(File& file, const std::string& path)
{
    std::string contents;
    char chunk[65536];
    for (;;) {
        IoResult got = file.read(chunk, sizeof chunk);
        contents.append(chunk, static_cast<std::size_t>(got.value()));
        if (got.status() == IoStatus::short_count)
            break;
        if (!got.ok())
            fail_file(LEVEL_SCRIPT, "Error when reading script file <%s>!", path, about_file(path, got.reason()));
    }
    return contents;
}

}  // namespace

void script_error(const ScriptContext& context, const std::string& keyword, const std::string& detail,
                  const std::string& why)
{
    fail(LEVEL_SCRIPT,
         format_message("Error in script file, line %d -> command %s: %s!", context.scanner.line_number,
                        keyword.c_str(), detail.c_str()),
         why);
}

std::vector<std::string> split_script_lines(const std::string& contents)
{
    // Editors on Linux and Windows may put a UTF-8 byte-order mark in front
    // of the text. The terminal hides it, so a sysop could not see why the
    // first keyword is unknown: it is no part of the script.
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    std::string_view bytes = contents;
    if (bytes.substr(0, byte_order_mark.size()) == byte_order_mark)
        bytes.remove_prefix(byte_order_mark.size());
    std::string text(bytes.substr(0, bytes.find('\x1A')));
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = end == std::string::npos ? text.substr(start)
                                                    : text.substr(start, end - start);
        if (end != std::string::npos && !line.empty() && line.back() == '\r')
            line.pop_back();
        line += '\n';
        std::size_t nul = line.find('\0');
        if (nul != std::string::npos)
            line.resize(nul);
        lines.push_back(std::move(line));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

void read_script(const std::string& path, ScriptContext& context)
{
    std::unique_ptr<File> file;
    IoResult opened = context.files.open(path, OpenMode::read, file);
    if (!opened.ok())
        fail_file(LEVEL_SCRIPT, "Can't open script file <%s>!", path, about_file(path, opened.reason()));
    std::string contents = read_whole(*file, path);
    read_statements(contents, context);
    IoResult closed = file->close();
    if (!closed.ok())
        fail_file(LEVEL_SCRIPT, "Error when closing script file <%s>!", path, about_file(path, closed.reason()));
    check_whole_script(context);
}

void read_statements(const std::string& contents, ScriptContext& context)
{
    std::vector<std::string> lines = split_script_lines(contents);

    ScriptTables& tables = context.tables;
    ScriptScanner& scanner = context.scanner;
    scanner = ScriptScanner{};
    int use_count[keyword_rows] = {};

    for (std::string& line : lines) {
        scanner.line = std::move(line);
        scanner.position = 0;
        ++scanner.line_number;

        scanner.skip_blanks();
        if (scanner.current() == ';' || scanner.current() == '\n')
            continue;
        std::size_t start = scanner.position;
        std::size_t end = start;
        while (end < scanner.line.size() && std::strchr("\n\t=; ", scanner.line[end]) == nullptr)
            ++end;
        std::string word = scanner.line.substr(start, end - start);

        std::size_t row = 0;
        while (row < keyword_rows && !equal_ignoring_case(word, keyword_table[row].keyword))
            ++row;
        if (row == keyword_rows)
            script_error(context, word, "unknown");
        if (keyword_table[row].unique && use_count[row] > 0)
            script_error(context, keyword_table[row].keyword, "defined twice");
        scanner.position = end;
        keyword_table[row].handler(context);
        ++use_count[row];
    }
    tables.line_count = scanner.line_number;
    for (std::size_t row = 0; row < keyword_rows; ++row)
        tables.use_count[row] = use_count[row];
}

void check_whole_script(ScriptContext& context)
{
    RunSettings& settings = context.settings;
    ScriptTables& tables = context.tables;
    context.scanner = ScriptScanner{};
    context.scanner.line_number = tables.line_count;
    for (std::size_t row = 0; row < keyword_rows; ++row)
        if (keyword_table[row].required && tables.use_count[row] == 0)
            script_error(context, keyword_table[row].keyword, "not found");

    if (settings.node_mode_demanded && !settings.netmail_board_present)
        fail(LEVEL_SCRIPT, "Error in script file: NODE-mode demanded but invalid "
                           "Netmailboard parameter given!");
    if (settings.node_mode_demanded && !settings.own_address_valid)
        fail(LEVEL_SCRIPT, "Error in script file: NODE-mode demanded but invalid matrix "
                           "adress given!");

    apply_address_defaults(settings, tables);
}

}  // namespace veldorin
