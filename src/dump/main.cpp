// The veldorin-dump command: shows or checks a board's QuickBBS message base, reading only.

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "dump/base_files.h"
#include "dump/board_names.h"
#include "dump/check.h"
#include "dump/listing.h"
#include "dump/options.h"
#include "platform/dos_names.h"
#include "platform/posix_file_system.h"

namespace {

using namespace veldorin::dump;

constexpr int EXIT_OK = 0;
constexpr int EXIT_INCONSISTENT = 1;
constexpr int EXIT_TROUBLE = 2;

int complain(const std::string& text)
{
    std::fprintf(stderr, "veldorin-dump: %s\n", text.c_str());
    return EXIT_TROUBLE;
}

void print(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

int run(const Options& options, veldorin::FileSystem& files)
{
    require_directory(files, options.directory);
    // A read lock, held while the files are read, so that the view is never
    // half a run.
    std::unique_ptr<veldorin::File> lock = lock_base(files, options.directory, veldorin::LockKind::read, "veldorin-dump");
    veldorin::DosNames dos_names(files);
    if (options.mode == Mode::check) {
        MessageBase base = read_message_base(files, options.directory);
        std::vector<std::string> problems = check_base(base);
        // A journal is there while a run changes the base (the lock keeps this
        // check from seeing one) or after a run or repair cut short.
        if (!dos_names.find_entry(options.directory, "VELDORIN.JNL").empty())
            problems.insert(problems.begin(), "VELDORIN.JNL is left by a run or repair that was cut short; the next "
                                              "run of veldorin or veldorin-repair rolls it back");
        for (const std::string& problem : problems)
            print("problem: " + problem + "\n");
        print(check_summary(problems.size()) + "\n");
        return problems.empty() ? EXIT_OK : EXIT_INCONSISTENT;
    }
    BoardNames names = BoardNames::read(files, options.directory);
    ListingFilter filter;
    filter.text = options.text;
    filter.position = options.position;
    filter.board = options.board_number;
    filter.number = options.number;
    if (options.board_name) {
        filter.board = names.find(*options.board_name);
        if (!filter.board)
            return complain("no board named '" + *options.board_name + "' in CONFIG.BBS");
    }
    MessageBase base = read_message_base(files, options.directory);
    if (options.position && *options.position >= base.positions())
        return complain("no message at position " + std::to_string(*options.position) + " (the base has " +
                        std::to_string(base.positions()) + " positions)");
    if (options.number && positions_numbered(base, *options.number).empty())
        return complain("no message numbered " + std::to_string(*options.number));
    write_listing(stdout, base, names, filter);
    return EXIT_OK;
}

}  // namespace

int main(int argc, char** argv)
{
    int status = EXIT_OK;
    veldorin::PosixFileSystem files;
    try {
        Options options = parse_options(argc, argv);
        if (options.mode == Mode::help)
            print(usage_text());
        else if (options.mode == Mode::version)
            print(version_text());
        else
            status = run(options, files);
    } catch (const UsageError& e) {
        return complain(std::string(e.what()) + " (try 'veldorin-dump --help')");
    } catch (const FileError& e) {
        return complain(e.what());
    } catch (const std::bad_alloc&) {
        return complain("not enough memory");
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return complain("error writing to standard output");
    return status;
}
