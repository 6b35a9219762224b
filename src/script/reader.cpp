// The script reader: recognises each statement's keyword and hands the line to its handler.
#include "script/reader.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/error.h"
#include "platform/format.h"
#include "script/net_address.h"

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

}  // namespace

namespace {

// The start of a sysop's line about the script: its path, and the line
// when there is one (0: at the end).
std::string script_place(const ScriptContext& context, int line)
{
    std::string place = context.script_path;
    if (line > 0) {
        place += ':';
        append_decimal(place, line);
    }
    place += ": ";
    return place;
}

// A fault of the script: the console text, a line prefix and then `fault`,
// and on standard error the script's path, the line when the fault has one
// (0: it was found at the end), and the same words without the prefix, then
// `about` (what failed), when given.
[[noreturn]] void fail_in_script(const ScriptContext& context, const std::string& prefix, int line,
                                 const std::string& fault, const std::string& about, const std::string& why)
{
    std::string text = prefix + fault;
    if (text.size() > MESSAGE_BUFFER_CHARS)
        text.resize(MESSAGE_BUFFER_CHARS);
    std::string place = script_place(context, line);
    place.append(text, prefix.size());
    if (!about.empty())
        place += ": " + about;
    throw Error(ErrorKind::script, text, std::vector<std::string>{place, why});
}

[[noreturn]] void fail_at_end(const ScriptContext& context, const std::string& fault, const std::string& about)
{
    fail_in_script(context, "Error in script file: ", 0, fault, about, std::string());
}

}  // namespace

void script_error(const ScriptContext& context, const std::string& keyword, const std::string& detail,
                  const std::string& about, const std::string& why)
{
    const int line = context.scanner.line_number;
    fail_in_script(context, format_text("Error in script file, line %d -> ", line), line,
                   format_text("command %s: %s!", keyword.c_str(), detail.c_str()), about, why);
}

void script_warning(const ScriptContext& context, const std::string& text)
{
    if (context.note)
        context.note(script_place(context, context.scanner.line_number) + text);
}

void tell_notes(const ScriptContext& context, const ReadNotes& notes)
{
    for (const std::string& text : notes.wrapped)
        script_warning(context, text);
}

void script_error(const ScriptContext& context, const std::string& keyword, const std::string& detail,
                  const ReadNotes& notes)
{
    tell_notes(context, notes);
    script_error(context, keyword, detail, notes.failed);
}

namespace {

// The bytes that end a run of plain line text.
struct SpecialBytes {
    bool table[256] = {};
    constexpr SpecialBytes()
    {
        table[static_cast<unsigned char>('\n')] = true;
        table[0] = true;
        table[0x1A] = true;
        table[static_cast<unsigned char>(';')] = true;
    }
};
constexpr SpecialBytes line_specials;

// Whether a statement reader may look past the ';' that follows `line` on
// its line. Every statement ends its words at a ';', except the person name
// of a NAME, which runs to its ',' or '@', and the one character behind its
// groups, which is passed over untested: a NAME whose name or groups reach
// the ';' reads on behind it.
bool read_past_semicolon(std::string_view line)
{
    std::size_t start = line.find_first_not_of(" \t");
    std::size_t end = line.find_first_of("\n\t=; ", start);
    if (end == std::string_view::npos)
        end = line.size();
    if (!equal_ignoring_case(line.substr(start, end - start), "NAME"))
        return false;
    std::string_view rest = line.substr(end);
    std::size_t name_end = rest.find_first_of(",@");
    return name_end == std::string_view::npos ||
           (rest[name_end] == '@' && rest.find(',', name_end) == std::string_view::npos);
}

}  // namespace

void ScriptLineSplitter::emit_line(const std::function<void(std::string&)>& on_line, bool had_line_end)
{
    // A CR right before the LF belongs to the line end; a NUL ends the text,
    // as it would end a C string, its LF with it.
    if (had_line_end && !line_.empty() && line_.back() == '\r' && !cut_at_nul_)
        line_.pop_back();
    if (!cut_at_nul_)
        line_ += '\n';
    on_line(line_);
    line_.clear();
    cut_at_nul_ = false;
    comment_ = false;
}

void ScriptLineSplitter::feed(std::string_view bytes, const std::function<void(std::string&)>& on_line)
{
    if (ended_)
        return;
    if (!past_start_) {
        // Editors on Linux and Windows may put a UTF-8 byte-order mark in
        // front of the text. The terminal hides it, so a sysop could not see
        // why the first keyword is unknown: it is no part of the script.
        head_.append(bytes);
        constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
        if (head_.size() < byte_order_mark.size() && byte_order_mark.substr(0, head_.size()) == head_)
            return;
        past_start_ = true;
        std::string head = std::move(head_);
        std::string_view rest = head;
        if (rest.substr(0, byte_order_mark.size()) == byte_order_mark)
            rest.remove_prefix(byte_order_mark.size());
        feed(rest, on_line);
        return;
    }
    std::size_t i = 0;
    while (i < bytes.size()) {
        // What follows a NUL, or the ';' that opens a comment, up to the line
        // end is never looked at, so it is not kept either: a long comment
        // costs no memory and is passed over a run at a time.
        std::size_t run = i;
        if (cut_at_nul_ || comment_) {
            const std::string_view rest = bytes.substr(i);
            const void* line_end = std::memchr(rest.data(), '\n', rest.size());
            const std::size_t to_end = line_end == nullptr ? rest.size()
                                                           : static_cast<std::size_t>(static_cast<const char*>(line_end) - rest.data());
            const void* file_end = std::memchr(rest.data(), '\x1A', to_end);
            run = i + (file_end == nullptr ? to_end : static_cast<std::size_t>(static_cast<const char*>(file_end) - rest.data()));
        } else {
            while (run < bytes.size() && !line_specials.table[static_cast<unsigned char>(bytes[run])])
                ++run;
            line_.append(bytes.data() + i, run - i);
        }
        i = run;
        if (i == bytes.size())
            break;
        char c = bytes[i++];
        if (c == '\x1A') {
            // The DOS end-of-file mark ends the script.
            ended_ = true;
            return;
        }
        if (c == '\n') {
            emit_line(on_line, true);
            continue;
        }
        if (cut_at_nul_ || comment_)
            continue;
        if (c == '\0') {
            cut_at_nul_ = true;
        } else if (c == ';' && (line_.find_first_not_of(" \t") == std::string::npos || !read_past_semicolon(line_))) {
            // A comment line, or a comment behind a statement that ends at
            // this ';': the rest of the line is never looked at.
            line_ += ';';
            comment_ = true;
        } else {
            line_ += c;
        }
    }
}

void ScriptLineSplitter::finish(const std::function<void(std::string&)>& on_line)
{
    if (!past_start_) {
        past_start_ = true;
        std::string head = std::move(head_);
        feed(head, on_line);
    }
    // A last line without its LF gets one; a CR at its end stays a character.
    if (!line_.empty() || cut_at_nul_ || comment_)
        emit_line(on_line, false);
}

std::vector<std::string> split_script_lines(const std::string& contents)
{
    std::vector<std::string> lines;
    ScriptLineSplitter splitter;
    auto keep = [&](std::string& line) { lines.push_back(line); };
    splitter.feed(contents, keep);
    splitter.finish(keep);
    return lines;
}

void read_script(const std::string& path, ScriptContext& context)
{
    context.script_path = path;
    if (path.empty())
        fail_file(ErrorKind::script, "Can't open script file <%s>!", path, "the script's name is empty");
    std::unique_ptr<File> file;
    IoResult opened = context.files.open(path, OpenMode::read, file);
    if (!opened.ok())
        fail_file(ErrorKind::script, "Can't open script file <%s>!", path, about_file(path, opened.reason()));
    // The script is read and handled a piece at a time, so that its length
    // costs no memory. A read error must not pass for the end of the file:
    // the statements after it would be missing without a word.
    StatementReader reader(context);
    ScriptLineSplitter splitter;
    auto handle = [&](std::string& line) { reader.handle(line); };
    // Not filled first: a read fills what is used of it.
    constexpr std::size_t CHUNK = 65536;
    const std::unique_ptr<char[]> chunk(new char[CHUNK]);
    for (;;) {
        IoResult got = file->read(chunk.get(), CHUNK);
        splitter.feed(std::string_view(chunk.get(), static_cast<std::size_t>(got.value())), handle);
        if (got.status() == IoStatus::short_count)
            break;
        if (!got.ok())
            fail_file(ErrorKind::script, "Error when reading script file <%s>!", path, about_file(path, got.reason()));
    }
    splitter.finish(handle);
    reader.finish();
    IoResult closed = file->close();
    if (!closed.ok())
        fail_file(ErrorKind::script, "Error when closing script file <%s>!", path, about_file(path, closed.reason()));
    check_whole_script(context);
}

StatementReader::StatementReader(ScriptContext& context) : context_(context)
{
    context.scanner = ScriptScanner{};
}

void StatementReader::handle(std::string& line)
{
    ScriptContext& context = context_;
    ScriptScanner& scanner = context.scanner;
    scanner.line.swap(line);
    scanner.position = 0;
    ++scanner.line_number;

    scanner.skip_blanks();
    if (scanner.current() == ';' || scanner.current() == '\n')
        return;
    std::size_t start = scanner.position;
    std::size_t end = start;
    while (end < scanner.line.size() && !ends_keyword(scanner.line[end]))
        ++end;
    std::string word = scanner.line.substr(start, end - start);

    std::size_t row = 0;
    while (row < keyword_rows && !equal_ignoring_case(word, keyword_table[row].keyword))
        ++row;
    if (row == keyword_rows) {
        // The console names the word; a word that is empty names nothing.
        script_error(context, word, "unknown", word.empty() ? reading_stopped_at(scanner) : std::string());
    }
    if (keyword_table[row].unique && use_count_[row] > 0)
        script_error(context, keyword_table[row].keyword, "defined twice",
                     format_text("first given on line %d", first_line_[row]));
    scanner.position = end;
    keyword_table[row].handler(context);
    if (use_count_[row]++ == 0)
        first_line_[row] = scanner.line_number;
}

void StatementReader::finish()
{
    context_.tables.line_count = context_.scanner.line_number;
    for (std::size_t row = 0; row < keyword_rows; ++row)
        context_.tables.use_count[row] = use_count_[row];
}

void read_statements(const std::string& contents, ScriptContext& context)
{
    StatementReader reader(context);
    ScriptLineSplitter splitter;
    auto handle = [&](std::string& line) { reader.handle(line); };
    splitter.feed(contents, handle);
    splitter.finish(handle);
    reader.finish();
}

void check_whole_script(ScriptContext& context)
{
    RunSettings& settings = context.settings;
    ScriptTables& tables = context.tables;
    context.scanner = ScriptScanner{};
    context.scanner.line_number = tables.line_count;
    // What is missing is missing from the whole script: the console names
    // its last line, the sysop's line names no line.
    for (std::size_t row = 0; row < keyword_rows; ++row)
        if (keyword_table[row].required && tables.use_count[row] == 0)
            fail_in_script(context, format_text("Error in script file, line %d -> ", tables.line_count), 0,
                           format_text("command %s: not found!", keyword_table[row].keyword), std::string(),
                           std::string());

    // What asked for NODE mode, and what CONFIG.BBS says that does not
    // allow it.
    const std::string demanded = context.node_mode_line > 0
                                     ? format_text("the FROMBOARD on line %d asks for NODE, and ", context.node_mode_line)
                                     : std::string("a FROMBOARD asks for NODE, and ");
    if (settings.node_mode_demanded && !settings.netmail_board_present)
        fail_at_end(context, "NODE-mode demanded but invalid Netmailboard parameter given!",
                    demanded + format_text("the netmail board in CONFIG.BBS is %d, which names no board of 1 to 200",
                                           settings.netmail_board));
    if (settings.node_mode_demanded && !settings.own_address_valid)
        fail_at_end(context, "NODE-mode demanded but invalid matrix adress given!",
                    demanded + format_text("CONFIG.BBS gives this system's address as %d:%d/%d, whose zone and net "
                                           "must not be 0",
                                           settings.own_zone, settings.own_net, settings.own_node));

    apply_address_defaults(settings, tables);
}

}  // namespace veldorin
