// The repair planner: from the five files as read to the changes that bring
// the message base back in step, and the damages that no change can mend.
//
// Invariants of a plan:
// - Every change is a list of edits of existing files: bytes written at an
//   offset (which may extend the file at its end) or the file cut to a size.
//   Nothing is created or removed, so the old bytes and sizes of the edited
//   ranges are all it takes to undo a plan.
// - No message is deleted or renumbered: an index record is only added for a
//   header that has none, or set to the deleted mark where its header is
//   marked deleted. MSGTXT.BBS is only ever cut back to whole blocks. The
//   salvage alone (asked for by --salvage) drops index records, those no
//   header stands behind, which are messages no longer.
// - The changes come in the order they are made, each seeing the base as the
//   changes before it left it: part records cut (or, in a salvage, a header
//   cut short completed), in a salvage index records beyond the last header
//   dropped, headers beyond the index indexed or cut, deleted marks,
//   addressee records, MSGINFO.BBS counters, then the export queues, which
//   drop entries beyond MSGHDR.BBS and repeats. A queue is never removed,
//   only cut, even to nothing.
// - Without the salvage, nothing that the salvage would mend is cut away: a
//   header cut short that an index record stands for stays as it is.
// - The damages are what veldorin-dump --check would still find once every
//   change is made (and any header beyond the index that had to stay without
//   an index record), so an empty list means a consistent base afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "baseview/base_image.h"
#include "records/base_records.h"
#include "records/export_queue.h"

namespace veldorin::repair {

// The files a repair may edit: the five base files by their BaseFile
// number, then the export queues (QUEUE_FILE + the queue's number).
inline constexpr int QUEUE_FILE = BASE_FILE_COUNT;
inline constexpr int EDITABLE_FILE_COUNT = BASE_FILE_COUNT + EXPORT_QUEUE_COUNT;

struct FileEdit {
    enum class Kind : std::uint8_t { write, cut };
    int file;  // a BaseFile, or QUEUE_FILE + a queue's number
    Kind kind;
    std::uint64_t offset;              // write: where the bytes go; cut: the new size
    std::vector<unsigned char> bytes;  // write only
};

struct RepairChange {
    std::string line;  // what veldorin-repair prints for it, without "change: "
    std::vector<FileEdit> edits;
};

// What veldorin-repair --salvage would go on to change once a repair
// without it is made: nothing, unless MSGHDR.BBS is cut short.
struct SalvageOutlook {
    std::vector<std::string> changes;  // the salvage's change lines, without "change: "
    std::size_t damages = 0;           // the damages it would leave
};

struct RepairPlan {
    std::vector<RepairChange> changes;
    std::vector<std::string> damages;  // without "damage: "
    SalvageOutlook salvage;            // only for a plan without the salvage that leaves damages

    bool nothing_to_do() const { return changes.empty() && damages.empty(); }
};

// The file an edit is made on, in `base`.
BoardFile& edited_file(BaseImage& base, int file);
const BoardFile& edited_file(const BaseImage& base, int file);
// Its DOS name.
const char* edited_file_name(int file);

// Plans the repair of `base` as read from disk, with the salvage of a base
// another program cut short or without; reads nothing else.
RepairPlan plan_repair(const BaseImage& base, bool salvage = false);

// Whether the plan of `base` needs the bytes of MSGTXT.BBS, not only its
// size: where headers stand beyond the index (their texts are compared with
// those of the messages they may forward) or where MSGHDR.BBS or MSGTXT.BBS
// ends in a part record (the journal keeps the bytes a cut takes away, and a
// header completed may stand beyond the index). A plan of a base whose text
// file is unheld (BoardFile::unheld) where this holds is an internal error.
bool plan_reads_text(const BaseImage& base) noexcept;

// What veldorin-repair says on standard error, without "veldorin-repair: ",
// when a salvage would mend what the plan leaves: a line that says so, then
// each of the salvage's changes. None otherwise.
std::vector<std::string> salvage_lines(const RepairPlan& plan);

// The closing line of veldorin-repair, without its newline.
std::string repair_summary(const RepairPlan& plan, bool dry_run);

}  // namespace veldorin::repair
