// The veldorin-repair command: brings a board's QuickBBS message base back in step.
#include <sys/stat.h>

#include <cstdio>
#include <new>
#include <string>

#include "dump/base_files.h"
#include "platform/posix_file_system.h"
#include "repair/apply.h"
#include "repair/options.h"
#include "repair/plan.h"

namespace {

using namespace veldorin::repair;

constexpr int EXIT_NOTHING_TO_REPAIR = 0;
constexpr int EXIT_REPAIRED = 1;
constexpr int EXIT_TROUBLE = 2;
constexpr int EXIT_DAMAGE_LEFT = 3;

int complain(const std::string& text)
{
    std::fprintf(stderr, "veldorin-repair: %s\n", text.c_str());
    return EXIT_TROUBLE;
}

void print(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

int run(const Options& options, veldorin::FileSystem& files)
{
    if (!options.directory.empty()) {
        struct stat status;
        if (::stat(options.directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            return complain(options.directory + ": no such directory");
    }
    RepairPlan plan = plan_repair(veldorin::dump::read_message_base(files, options.directory));
    if (!options.dry_run && !plan.changes.empty()) {
        ApplyResult applied = apply_repair(files, options.directory, plan);
        if (!applied.ok())
            return complain(applied.file + ": cannot " + applied.step + ": " + applied.io.reason());
    }
    for (const RepairChange& change : plan.changes)
        print("change: " + change.line + "\n");
    for (const std::string& damage : plan.damages)
        print("damage: " + damage + "\n");
    print(repair_summary(plan, options.dry_run) + "\n");
    if (!plan.damages.empty())
        return EXIT_DAMAGE_LEFT;
    return plan.changes.empty() ? EXIT_NOTHING_TO_REPAIR : EXIT_REPAIRED;
}

}  // namespace

int main(int argc, char** argv)
{
    int status = EXIT_NOTHING_TO_REPAIR;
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
        return complain(std::string(e.what()) + " (try 'veldorin-repair --help')");
    } catch (const veldorin::dump::FileError& e) {
        return complain(e.what());
    } catch (const std::bad_alloc&) {
        return complain("not enough memory");
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return complain("error writing to standard output");
    return status;
}
