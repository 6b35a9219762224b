// The veldorin-repair command: brings a board's QuickBBS message base back in step.

#include <string>

#include <algorithm>
#include <memory>

#include "baseview/base_image.h"
#include "journal/journal.h"
#include "platform/ascii.h"
#include "platform/dos_names.h"
#include "platform/posix_file_system.h"
#include "repair/apply.h"
#include "repair/options.h"
#include "repair/plan.h"
#include "toolkit/base_access.h"
#include "toolkit/tool_frame.h"

namespace {

using namespace veldorin::repair;

constexpr int EXIT_NOTHING_TO_REPAIR = 0;
constexpr int EXIT_REPAIRED = 1;
constexpr int EXIT_DAMAGE_LEFT = 3;

const veldorin::toolkit::ToolFrame tool("veldorin-repair");

// A journal left by a run or a repair that was cut short, rolled back in
// memory on the files as read, for a dry run that writes nothing: the plan
// is then the one the real repair makes after its rollback.
void roll_back_in_memory(veldorin::baseview::BaseImage& base, const veldorin::JournalContents& contents)
{
    for (std::uint32_t id = 0; id < contents.files.size(); ++id) {
        std::string name = contents.files[id].path;
        name = veldorin::to_upper_ascii(name.substr(name.rfind('/') + 1));
        for (int f = 0; f < veldorin::BASE_FILE_COUNT; ++f) {
            if (name != veldorin::BASE_FILE_NAMES[f])
                continue;
            const std::uint64_t size = contents.files[id].size;
            for (auto it = contents.old_bytes.rbegin(); it != contents.old_bytes.rend(); ++it) {
                if (it->file != id || it->offset >= size)
                    continue;
                std::vector<unsigned char> bytes = it->bytes;
                bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), size - it->offset)));
                base.file(static_cast<veldorin::BaseFile>(f)).overwrite(static_cast<std::size_t>(it->offset), bytes);
            }
            base.file(static_cast<veldorin::BaseFile>(f)).resize(static_cast<std::size_t>(size));
        }
    }
    veldorin::baseview::decode_info(base);
}

// The change line for a journal found at the start: the rollback of the
// `files` files it names, or its removal when it was left before anything
// was changed.
std::string rollback_change(bool rolled_back, std::size_t files)
{
    const std::string journal = veldorin::JOURNAL_FILE_NAME;
    if (!rolled_back)
        return journal + ": left before anything was changed, removed";
    return journal + ": the run it records as cut short rolled back (" + std::to_string(files) + " files)";
}

int run(const Options& options, veldorin::FileSystem& files)
{
    using namespace veldorin;
    const std::string& directory = options.directory;
    toolkit::require_directory(files, directory);
    // The lock of the multi-node convention, held until the end: a write
    // lock to repair, a read lock for a dry run, so that no other program
    // changes the base meanwhile.
    std::unique_ptr<File> lock =
        toolkit::lock_base(files, directory, options.dry_run ? LockKind::read : LockKind::write, tool.program(),
                           BASE_LOCK_WAIT);

    // A run or repair cut short comes first: its files are put back.
    const std::string journal_path = join_path(directory, JOURNAL_FILE_NAME);
    std::string rollback_line;
    if (files.entry_exists(journal_path) && !options.dry_run) {
        JournalRecovery recovery = recover_journal(files, journal_path, directory);
        if (!recovery.failures.empty())
            return tool.complain(std::string(JOURNAL_FILE_NAME) + ": cannot roll back: " + recovery.failures.front());
        rollback_line = rollback_change(!recovery.protected_nothing, recovery.files);
    }
    baseview::BaseImage base = baseview::read_base_image(files, directory);
    if (files.entry_exists(journal_path) && options.dry_run) {
        baseview::BoardFile journal = baseview::read_board_file(files, directory, JOURNAL_FILE_NAME);
        const unsigned char* bytes = journal.record(0, 1);
        DecodedJournal decoded =
            decode_journal(std::string(reinterpret_cast<const char*>(bytes), bytes == nullptr ? 0 : journal.size()));
        if (decoded.sealed)
            roll_back_in_memory(base, decoded.contents);
        rollback_line = rollback_change(decoded.sealed, decoded.contents.files.size());
    }

    RepairPlan plan = plan_repair(base);
    if (!options.dry_run && !plan.changes.empty()) {
        ApplyResult applied = apply_repair(files, directory, plan, base);
        if (!applied.ok())
            return tool.complain(applied.file + ": cannot " + applied.step + ": " + applied.io.reason() +
                            (applied.rolled_back ? "; nothing was changed"
                                                 : "; VELDORIN.JNL stays, and the next run rolls the repair back"));
    }
    if (!rollback_line.empty())
        plan.changes.insert(plan.changes.begin(), RepairChange{rollback_line, {}});
    for (const RepairChange& change : plan.changes)
        tool.print("change: " + change.line + "\n");
    for (const std::string& damage : plan.damages)
        tool.print("damage: " + damage + "\n");
    tool.print(repair_summary(plan, options.dry_run) + "\n");
    if (!plan.damages.empty())
        return EXIT_DAMAGE_LEFT;
    return plan.changes.empty() ? EXIT_NOTHING_TO_REPAIR : EXIT_REPAIRED;
}

}  // namespace

int main(int argc, char** argv)
{
    veldorin::PosixFileSystem files;
    return tool.run([&] {
        Options options = parse_options(argc, argv);
        if (options.mode == Mode::help) {
            tool.print(usage_text());
            return EXIT_NOTHING_TO_REPAIR;
        }
        if (options.mode == Mode::version) {
            tool.print(version_text());
            return EXIT_NOTHING_TO_REPAIR;
        }
        return run(options, files);
    });
}
