// The consistency rules of the message base, one text per problem found: what
// veldorin-dump --check lists, and what a repair names as left unmended.
#pragma once

#include <string>
#include <vector>

#include "baseview/base_image.h"

namespace veldorin {

// The problems of the base, in a fixed order: file sizes, then each position
// in turn, then the numbers live at more than one position, then the
// MSGINFO.BBS counters. Empty when the base is consistent.
std::vector<std::string> check_base(const BaseImage& base);

// What --check notes beside its problems, one text per note, in a fixed
// order: each position whose index record is live under a header marked
// deleted (a message deleted in its header alone, which the repair marks
// deleted in the index too), then check_queues. Notes leave the base
// consistent; each names something veldorin-repair changes or the board
// software sees to.
std::vector<std::string> check_notes(const BaseImage& base);

// What is amiss with the export queues beside the base, one text per note:
// entries beyond MSGHDR.BBS, entries whose header lacks the queue's bit,
// positions listed more than once, a part entry at the end, a queue that
// cannot be read. Notes leave the base consistent: the queues only tell the
// tosser where to look, and a full scan finds all there is.
std::vector<std::string> check_queues(const BaseImage& base);

// A queue's entries as read.
QueueEntries queue_entries(const QueueFile& queue);

// Whether MSGHDR.BBS holds fewer whole headers than MSGIDX.BBS holds
// records: what a program cut short while it appended a message leaves (a
// full disk under a board program), and what only veldorin-repair --salvage
// mends, since no header can be made up for an index record.
bool headers_cut_short(const BaseImage& base) noexcept;

// The closing line of --check.
std::string check_summary(std::size_t problems);

}  // namespace veldorin
