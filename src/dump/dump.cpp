// veldorin-dump as a whole: the listing or the check of a board's message base, reading only.
#include "dump/dump.h"

#include <cstdio>
#include <memory>
#include <string>

#include "baseview/base_image.h"
#include "baseview/board_names.h"
#include "baseview/check.h"
#include "dump/listing.h"
#include "dump/options.h"
#include "journal/journal.h"
#include "platform/dos_names.h"
#include "records/base_records.h"
#include "records/board_files.h"
#include "toolkit/base_access.h"
#include "toolkit/tool_frame.h"

namespace veldorin::dump {

namespace {

const ToolFrame tool("veldorin-dump");

int run(const Options& options, FileSystem& files)
{
    require_directory(files, options.directory);
    // A read lock, held while the files are read, so that the view is never
    // half a run.
    auto lock = lock_base(
        files, options.directory, LockKind::read, tool.program(), BASE_LOCK_WAIT);
    if (options.mode == Mode::check) {
        // The check reads no text, only how many blocks MSGTXT.BBS holds.
        BaseImage base = read_base_image(files, options.directory, false);
        std::vector<std::string> problems = check_base(base);
        // A journal is there while a run changes the base (the lock keeps this
        // check from seeing one) or after a run or repair cut short.
        const std::string journal = check_problem(judge_journal(files, options.directory));
        if (!journal.empty())
            problems.insert(problems.begin(), journal);
        for (const std::string& problem : problems)
            tool.print("problem: " + problem + "\n");
        for (const std::string& note : check_notes(base))
            tool.print("note: " + note + "\n");
        tool.print(check_summary(problems.size()) + "\n");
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
            return tool.complain("no board named '" + *options.board_name + "' in CONFIG.BBS");
    }
    BaseImage base = read_base_image(files, options.directory, options.text);
    if (options.position && *options.position >= base.positions())
        return tool.complain("no message at position " + std::to_string(*options.position) + " (the base has " +
                             std::to_string(base.positions()) + " positions)");
    if (options.number && positions_numbered(base, *options.number).empty())
        return tool.complain("no message numbered " + std::to_string(*options.number));
    write_listing(stdout, base, names, filter);
    return EXIT_OK;
}

}  // namespace

int dump_main(int argc, const char* const* argv, FileSystem& files)
{
    return tool.run([&] {
        Options options = parse_options(argc, argv);
        if (options.mode == Mode::help) {
            tool.print(usage_text());
            return EXIT_OK;
        }
        if (options.mode == Mode::version) {
            tool.print(tool.version_text());
            return EXIT_OK;
        }
        return run(options, files);
    });
}

}  // namespace veldorin::dump
