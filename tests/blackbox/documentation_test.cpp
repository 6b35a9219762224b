// What the documentation tells a sysop to type, tried. The examples of the
// manual pages, taken from the pages themselves, run on the example board as
// a sysop would type them: every script example reads without a fault, and
// every command example of an EXAMPLES section runs without a fault, a usage
// error or a word on standard error. An example that fails on the board the
// package gives a newcomer teaches the wrong thing at the first try. And no
// text chains the run behind the preview with &&, which never starts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "board_builder.h"
#include "emulator.h"
#include "run_binary.h"

#ifndef MAKE_EXAMPLE_BOARD
#error "MAKE_EXAMPLE_BOARD must name the example board generator"
#endif
#ifndef SOURCE_DIRECTORY
#error "SOURCE_DIRECTORY must name the source tree, with man/, README.md and scripts/"
#endif
#ifndef PROGRAM_DIRECTORY
#error "PROGRAM_DIRECTORY must name the folder of the built programs"
#endif

namespace {

namespace fs = std::filesystem;

// One .EX ... .EE block of a page, its lines as a reader sees them.
struct Example {
    std::string where;    // "veldorin.1:155"
    std::string section;  // the .SH heading it stands under
    bool placeholders;    // written with \fI...\fP: a synopsis or a pattern, not text to type
    std::vector<std::string> lines;
    std::string text() const
    {
        std::string joined;
        for (const std::string& line : lines)
            joined += line + "\n";
        return joined;
    }
};

// A line of roff as the page shows it: the escapes the examples use decoded,
// the font changes dropped.
std::string shown(const std::string& roff)
{
    std::string text;
    for (std::size_t i = 0; i < roff.size(); ++i) {
        if (roff[i] != '\\' || i + 1 == roff.size()) {
            text += roff[i];
            continue;
        }
        char next = roff[++i];
        if (next == 'e')
            text += '\\';
        else if (next == '-')
            text += '-';
        else if (next == 'f' && i + 1 < roff.size())
            ++i;  // \fB, \fI, \fR, \fP
        else if (next != '&')
            text += std::string("\\") + next;
    }
    return text;
}

std::vector<Example> examples_of(const std::string& page)
{
    std::ifstream in(fs::path(SOURCE_DIRECTORY) / "man" / page);
    EXPECT_TRUE(in) << page;
    std::vector<Example> examples;
    std::string line, section;
    bool inside = false;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.rfind(".SH ", 0) == 0) {
            section = line.substr(4);
        } else if (line.rfind(".EX", 0) == 0) {
            inside = true;
            examples.push_back({page + ":" + std::to_string(number), section, false, {}});
        } else if (line.rfind(".EE", 0) == 0) {
            inside = false;
        } else if (inside) {
            examples.back().placeholders = examples.back().placeholders || line.find("\\fI") != std::string::npos;
            examples.back().lines.push_back(shown(line));
        }
    }
    return examples;
}

std::string first_word(const std::string& line)
{
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return "";
    return line.substr(start, line.find_first_of(" \t", start) - start);
}

std::string upper(std::string word)
{
    for (char& c : word)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return word;
}

// Statements and comments only, with values to type (not "YES | NO").
bool is_script(const Example& example)
{
    if (example.placeholders || example.lines.empty())
        return false;
    for (const std::string& line : example.lines) {
        const std::string word = upper(first_word(line));
        if (word.empty() || word[0] == ';')
            continue;
        if (word != "NAME" && word != "FROMBOARD" && word != "FORWARDTEXT" && word != "KEEPORIGINAL" &&
            word != "POINTNET" && word != "DISPLAYLOG")
            return false;
        if (line.find(" | ") != std::string::npos)
            return false;
    }
    return true;
}

// Shell commands that start one of the programs (a DOS batch file is not one).
bool is_commands(const Example& example)
{
    if (example.section != "EXAMPLES" || example.placeholders)
        return false;
    for (const std::string& line : example.lines)
        if (first_word(line).rfind("veldorin", 0) == 0)
            return true;
    return false;
}

bool holds_statement(const std::string& script, const std::string& keyword)
{
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line))
        if (upper(first_word(line)) == keyword)
            return true;
    return false;
}

void make_example_board(const fs::path& board)
{
    fixture::RunResult made = fixture::run_program_at(MAKE_EXAMPLE_BOARD, board.parent_path(), {board.string()});
    ASSERT_EQ(made.exit_status, 0) << made.errors;
}

// A run's console and standard error hold no fault of the script.
void expect_no_script_fault(const fixture::RunResult& run, const std::string& what)
{
    const bool fault = run.exit_status > 1 || run.output.find("Error in script file") != std::string::npos ||
                       run.output.find("Read the docs!") != std::string::npos || !run.errors.empty();
    EXPECT_FALSE(fault) << what << "\nended with " << run.exit_status << ", standard output:\n"
                        << run.output << "standard error:\n"
                        << run.errors;
}

// Each script example, made whole with a NAME or FROMBOARD where it shows
// only the other, is a script the run reads without a fault.
TEST(ManualExamples, EveryScriptExampleRunsOnTheExampleBoard)
{
    int scripts = 0;
    for (const char* page : {"veldorin.1", "veldorin-preview.1", "veldorin-dump.1", "veldorin-repair.1",
                             "veldorin-pack.1", "veldorin-example-board.1"}) {
        for (const Example& example : examples_of(page)) {
            if (!is_script(example))
                continue;
            ++scripts;
            std::string script = example.text();
            if (!holds_statement(script, "NAME"))
                script += "NAME John Doe, NODE 2:310/7\n";
            if (!holds_statement(script, "FROMBOARD"))
                script += "FROMBOARD #2, NODE BOARD FILE\n";
            fixture::TempDir dir;
            make_example_board(dir / "board");
            fixture::write_file(dir / "board" / "FORWARD.SCR", script);
            fixture::RunResult run = fixture::run_veldorin(dir / "board", {"FORWARD.SCR"});
            expect_no_script_fault(run, example.where + ":\n" + script);
        }
    }
    // The statements' examples and the commented script of veldorin(1), at least.
    EXPECT_GE(scripts, 7);
}

// The script of veldorin(1)'s EXAMPLES, which the command examples run as FORWARD.SCR.
std::string forward_script()
{
    for (const Example& example : examples_of("veldorin.1"))
        if (example.section == "EXAMPLES" && is_script(example))
            return example.text();
    ADD_FAILURE() << "veldorin.1 has no script under EXAMPLES";
    return "";
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Each command example runs in the board directory of a sysop who has done
// the quick start (the example board, its script run once) and keeps the
// script of veldorin(1) as FORWARD.SCR; /srv/bbs and /tmp/board stand for
// that board. The sysop's own programs that the examples call (a pager, a
// netmail packer) are stand-ins that take what they are given.
TEST(ManualExamples, EveryCommandExampleRunsOnTheExampleBoard)
{
    fixture::TempDir dir;
    const fs::path stand_ins = dir / "bin";
    fs::create_directory(stand_ins);
    for (const char* name : {"less", "pack-netmail"}) {
        fixture::write_file(stand_ins / name, std::string("#!/bin/sh\ncat >/dev/null\n"));
        fs::permissions(stand_ins / name, fs::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    fixture::RunOptions options;
    options.environment = {"PATH=" + stand_ins.string() + ":" + fixture::programs_on_path(PROGRAM_DIRECTORY) + ":" + (path ? path : "/usr/bin:/bin")};
    const std::string script = forward_script();

    for (const char* page : {"veldorin.1", "veldorin-preview.1", "veldorin-dump.1", "veldorin-repair.1",
                             "veldorin-pack.1", "veldorin-example-board.1"}) {
        int commands = 0;
        for (const Example& example : examples_of(page)) {
            if (!is_commands(example))
                continue;
            ++commands;
            fixture::TempDir place;
            fs::path board = place / "board";
            fs::path start = place.path();
            if (std::string(page) != "veldorin-example-board.1") {
                make_example_board(board);
                fixture::RunResult quick_start = fixture::run_veldorin(board, {"EXAMPLE.SCR"});
                ASSERT_EQ(quick_start.exit_status, 1) << quick_start.output << quick_start.errors;
                fixture::write_file(board / "FORWARD.SCR", script);
                start = board;
            }
            const std::string text =
                replaced(replaced(example.text(), "/srv/bbs", board.string()), "/tmp/board", board.string());
            fixture::RunResult run = fixture::run_program_with("/bin/sh", start, {"-c", text}, options);
            expect_no_script_fault(run, example.where + ":\n" + text);
        }
        EXPECT_GE(commands, 1) << page << " has no command example under EXAMPLES";
    }
}

// The README's quick start, typed into a shell with the programs on the
// path, does what its comments say: the example board, its preview, the run
// with its 13 messages and errorlevel 1, the log, the check and the pack.
TEST(Documentation, TheReadmeQuickStartRunsAsWritten)
{
    std::ifstream in(fs::path(SOURCE_DIRECTORY) / "README.md");
    std::string line, commands;
    bool under_heading = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            if (under_heading)
                break;
            under_heading = line == "## Quick start";
        } else if (under_heading && line.rfind("    ", 0) == 0) {
            commands += line.substr(4) + "\n";
        } else if (under_heading && !commands.empty()) {
            break;  // the first block only
        }
    }
    ASSERT_NE(commands.find("veldorin-example-board"), std::string::npos) << commands;

    fixture::TempDir dir;
    const fs::path board = dir / "board";
    const char* path = std::getenv("PATH");
    fixture::RunOptions options;
    options.environment = {"PATH=" + fixture::programs_on_path(PROGRAM_DIRECTORY) + ":" + (path ? path : "/usr/bin:/bin")};
    const std::string text = replaced(commands, "/tmp/board", board.string());
    fixture::RunResult run = fixture::run_program_with("/bin/sh", dir.path(), {"-c", text}, options);
    expect_no_script_fault(run, "README.md, Quick start:\n" + text);
    for (const char* shown_text : {"Total amount of messages being forwarded: 13\n", "errorlevel 1\n",
                                   "summary: no problems, base consistent\n", "(dry run, nothing written)\n"})
        EXPECT_NE(run.output.find(shown_text), std::string::npos) << shown_text << "\n" << run.output;
    const std::vector<unsigned char> bytes = fixture::read_file(board / "VELDORIN.LOG");
    const std::string log(bytes.begin(), bytes.end());
    EXPECT_NE(log.find("VELD End, errorlevel 1: 13 messages forwarded\n"), std::string::npos) << log;
}

// The preview ends with the errorlevel the run would give, 1 when it would
// forward: `veldorin-preview X && veldorin X` never runs veldorin once the
// preview finds mail. No text the sysop reads may show it so: not the
// README, the other papers, the manual pages, the scripts, nor any
// program's --help.
TEST(Documentation, NoTextChainsTheRunBehindThePreview)
{
    struct Text {
        std::string name;
        std::string content;
    };
    std::vector<Text> texts;
    const fs::path source = SOURCE_DIRECTORY;
    for (const char* folder : {".", "man", "scripts", "bench", "example", "packaging"}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(source / folder)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            texts.push_back({(fs::path(folder) / entry.path().filename()).lexically_normal().string(), content});
        }
    }
    for (const char* program : {"veldorin", "veldorin-preview", "veldorin-dump", "veldorin-repair", "veldorin-pack",
                                "veldorin-example-board"}) {
        fixture::TempDir dir;
        fixture::RunResult help =
            fixture::run_program_at((fs::path(PROGRAM_DIRECTORY) / program).string(), dir.path(), {"--help"});
        EXPECT_EQ(help.exit_status, 0) << program;
        texts.push_back({std::string(program) + " --help", help.output});
    }
    EXPECT_GT(texts.size(), 20u);
    for (const Text& text : texts) {
        std::istringstream lines(text.content);
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number) {
            const std::string shown_line = shown(line);
            const std::size_t preview = shown_line.find("veldorin-preview");
            EXPECT_TRUE(preview == std::string::npos || shown_line.find("&&", preview) == std::string::npos)
                << text.name << ":" << number << ": " << line;
        }
    }
}

// The changelog says which programs append to the log VELDORIN_LOG names:
// exactly those that do, on the example board.
TEST(Documentation, TheChangelogNamesTheProgramsThatWriteTheLog)
{
    std::ifstream in(fs::path(SOURCE_DIRECTORY) / "packaging" / "changelog.in");
    std::string changelog((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t mention = changelog.find("VELDORIN_LOG");
    ASSERT_NE(mention, std::string::npos);
    const std::size_t entry = changelog.rfind("  * ", mention);
    const std::string said = changelog.substr(entry, changelog.find("\n  * ", mention) - entry);
    std::vector<std::string> words;
    std::string word;
    for (char c : said + " ") {
        if ((c >= 'a' && c <= 'z') || c == '-') {
            word += c;
        } else {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        }
    }

    struct Run {
        std::string program;
        std::vector<std::string> arguments;
    };
    const Run runs[] = {
        {"veldorin", {"EXAMPLE.SCR"}},     {"veldorin-preview", {"EXAMPLE.SCR"}},
        {"veldorin-dump", {"--check"}},    {"veldorin-repair", {}},
        {"veldorin-pack", {}},             {"veldorin-example-board", {"another-board"}},
    };
    fixture::TempDir dir;
    make_example_board(dir / "board");
    for (const Run& run : runs) {
        const fs::path log = dir / (run.program + ".log");
        fixture::RunOptions options;
        options.environment = {"VELDORIN_LOG=" + log.string()};
        fixture::RunResult result = fixture::run_program_with((fs::path(PROGRAM_DIRECTORY) / run.program).string(),
                                                              dir / "board", run.arguments, options);
        EXPECT_LE(result.exit_status, 1) << run.program << ": " << result.errors;
        const bool writes = fs::exists(log) && fs::file_size(log) > 0;
        const bool named = std::find(words.begin(), words.end(), run.program) != words.end();
        EXPECT_EQ(named, writes) << run.program << (writes ? " writes the log" : " writes no log")
                                 << ", and the changelog says:\n"
                                 << said;
    }
}

}  // namespace
