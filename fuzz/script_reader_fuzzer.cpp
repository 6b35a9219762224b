// libFuzzer target: the script reader on any script text and CONFIG.BBS image.
//
// The input is a script and a short form of CONFIG.BBS (script_input.h). The
// target runs what prepare_run does with them: the settings from CONFIG.BBS,
// the statements line by line, the checks of the whole script. A script fault
// is a normal outcome; anything else that escapes, a crash or a sanitizer
// report is a finding. A fault must still look like one: errorlevel 4, a text
// of the script error family, never longer than the message buffer.
//
// FILE items create files. The process runs in a private directory
// (private_dir.h), and so that no script reaches out of it, a '/' or '\' at the
// start of a token or behind a letter and a ':' (an absolute path, also
// behind a drive letter) and the second '.' of ".." are turned into '_' before the script is
// read. Everything else reaches the reader as the fuzzer wrote it. For the
// FILE items to meet more than missing files, each input finds a directory
// "Mail" and a read-only file "READONLY.TXT" there.
//
// With VELDORIN_FUZZ_SHOW set in the environment, each input's outcome goes to
// standard error: handy when running the target on single files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "private_dir.h"
#include "platform/error.h"
#include "platform/posix_file_system.h"
#include "run/config_intake.h"
#include "run/errorlevels.h"
#include "records/base_records.h"
#include "script/reader.h"
#include "script/settings.h"
#include "script/tables.h"
#include "script_input.h"

namespace {

bool show_outcome = false;

void keep_paths_inside(std::string& script)
{
    std::size_t end = std::min(script.find('\x1A'), script.size());
    for (std::size_t i = 1; i < end; ++i) {
        char before = script[i - 1];
        char& c = script[i];
        bool drive = before == ':' && i >= 2 &&
                     ((script[i - 2] >= 'A' && script[i - 2] <= 'Z') ||
                      (script[i - 2] >= 'a' && script[i - 2] <= 'z'));
        if ((c == '/' || c == '\\') && (before == ' ' || before == '\t' || drive))
            c = '_';
        else if (c == '.' && before == '.')
            c = '_';
    }
    if (end > 0 && (script[0] == '/' || script[0] == '\\'))
        script[0] = '_';
}

[[noreturn]] void finding(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "script_reader_fuzzer: %s: %s\n", what, detail.c_str());
    std::abort();
}

// Whatever the reader accepted or stopped at, the files it made lie inside.
void check_file_paths(const veldorin::ScriptTables& tables)
{
    for (const veldorin::NameEntry& entry : tables.name_table) {
        const std::string& path = entry.file_system_path;
        if (!path.empty() && (path[0] == '/' || path.find("..") != std::string::npos))
            finding("a FILE item reached out of the private directory", path);
    }
}

void check_failure(const veldorin::Error& failure)
{
    const std::string& text = failure.text();
    if (failure.kind() != veldorin::ErrorKind::script)
        finding("a script fault of another kind, which would end with an errorlevel other than 4", text);
    if (text.size() > veldorin::MESSAGE_BUFFER_CHARS)
        finding("a failure text longer than the message buffer", text);
    if (text.rfind("Error in script file", 0) != 0)
        finding("a script fault outside the script error texts", text);
}

void check_accepted(const veldorin::ScriptTables& tables)
{
    if (tables.name_entry_count < 1 || tables.name_entry_count > veldorin::MAX_NAME_ENTRIES ||
        tables.board_entry_count < 1 || tables.board_entry_count > veldorin::MAX_BOARD_ENTRIES)
        finding("an accepted script with impossible table counts",
                std::to_string(tables.name_entry_count) + " names, " +
                    std::to_string(tables.board_entry_count) + " boards");
}

void furnish_private_directory()
{
    int fd = ::open("READONLY.TXT", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (::mkdir("Mail", 0755) != 0 || fd < 0 || ::close(fd) != 0) {
        std::perror("script_reader_fuzzer: cannot furnish the private directory");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz_support::enter_private_directory(argc, argv, "script-reader");
    show_outcome = std::getenv("VELDORIN_FUZZ_SHOW") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_support::ScriptInput input = fuzz_support::decode_script_input(data, size);
    keep_paths_inside(input.script);
    furnish_private_directory();

    veldorin::RunSettings settings;
    auto tables = std::make_unique<veldorin::ScriptTables>();
    auto config = std::make_unique<veldorin::ConfigRecord>();
    std::copy(input.config.begin(), input.config.end(), veldorin::bytes_of(*config));
    veldorin::PosixFileSystem files;
    veldorin::DosNames names(files);
    veldorin::ScriptContext context(settings, *tables, *config, files, names);
    try {
        veldorin::init_run_settings(settings, *config);
        veldorin::read_statements(input.script, context);
        veldorin::check_whole_script(context);
        check_accepted(*tables);
        if (show_outcome)
            std::fprintf(stderr, "accepted: %d names, %d boards\n", tables->name_entry_count,
                         tables->board_entry_count);
    } catch (const veldorin::Error& failure) {
        if (show_outcome)
            std::fprintf(stderr, "level %d: %s\n", veldorin::errorlevel_of(failure.kind()), failure.text().c_str());
        check_failure(failure);
    }
    check_file_paths(*tables);
    fuzz_support::clear_private_directory();
    return 0;
}
