// Making a pack plan on disk.
#include "pack/apply.h"

#include <algorithm>

namespace veldorin::pack {

namespace {

// The new content of `file` from its first change on, as writes of its
// pieces, then the cut of a file that shrinks.
void add_changes(ChangeSet& changes, FileId id, const NewFile& file)
{
    std::uint64_t at = 0;  // offset of the current piece in the new content
    for (const Piece& piece : file.pieces) {
        const std::uint64_t end = at + piece.count;
        if (end > file.first_change) {
            const std::uint64_t from = std::max(at, file.first_change);
            changes.push_back(Change::write_at(
                id, from, {piece.bytes + (from - at), static_cast<std::size_t>(end - from)}));
        }
        at = end;
    }
    if (file.size_after < file.before->size())
        changes.push_back(Change::cut_to(id, file.size_after));
}

}  // namespace

std::optional<ChangeFailure> apply_pack(FileSystem& files, const std::string& directory,
                                                 const PackPlan& plan, const StopRequest* stop)
{
    std::vector<int> changed;
    std::vector<ToolFile> taking_part;
    for (int which = 0; which < PACKED_FILE_COUNT; ++which) {
        const NewFile& file = plan.files[static_cast<std::size_t>(which)];
        if (!file.changed())
            continue;
        changed.push_back(which);
        taking_part.push_back({packed_file_name(which), packed_file_role(which), file.before});
    }
    return change_base(files, directory, taking_part, [&](const std::vector<FileId>& ids) {
        ChangeSet changes;
        for (std::size_t i = 0; i < changed.size(); ++i)
            add_changes(changes, ids[i], plan.files[static_cast<std::size_t>(changed[i])]);
        return changes;
    }, stop);
}

}  // namespace veldorin::pack
