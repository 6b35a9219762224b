// Reading and rewriting the headers of loaded messages.
#include "msgbase/header_store.h"

#include <algorithm>
#include <cstring>

#include "msgbase/message_base.h"
#include "run/failure.h"

namespace veldorin {

// Keeps an in-memory copy of the loaded headers, filled from MSGHDR.BBS one run of records at a
// time. reset() sizes the copy and marks every run unread; read() loads a run at its first use and
// answers from the copy afterwards. write() goes to disk first and then brings the copy into step,
// while forget() marks runs unread after a change made elsewhere. Positions passed in must be
// below the count given to reset(), since they index the arrays unchecked.
void HeaderStore::reset(std::size_t loaded_records)
{
    bytes_.assign(loaded_records * MSGHDR_RECORD_SIZE, 0);
    run_records_.assign((loaded_records + RUN_RECORDS - 1) / RUN_RECORDS, -1);
}

void HeaderStore::load_run(MessageBase& base, std::size_t run)
{
    DataFile& file = base.files[MSGHDR];
    // The last run may be shorter than the others: with 130 loaded records, run 2 starts at 128
    // and asks for only 2, which keeps the read inside bytes_.
    std::size_t first = run * RUN_RECORDS;
    std::size_t count = std::min(RUN_RECORDS, bytes_.size() / MSGHDR_RECORD_SIZE - first);
    std::size_t got = file.read_at(static_cast<std::uint64_t>(first) * MSGHDR_RECORD_SIZE,
                                   &bytes_[first * MSGHDR_RECORD_SIZE], count * MSGHDR_RECORD_SIZE);
    if (file.had_error())
        fail_file(LEVEL_DATA_FILE, "Error when reading file <%s>!", BASE_FILE_NAMES[MSGHDR]);
    // A short read is no failure here. The division drops a part record, and read() refuses
    // positions behind the whole ones.
    run_records_[run] = static_cast<int>(got / MSGHDR_RECORD_SIZE);
}

void HeaderStore::forget(std::uint64_t offset, std::size_t count)
{
    // An empty range touches no run, and offset + count - 1 would name a byte before it.
    if (count == 0)
        return;
    std::uint64_t first_run = offset / MSGHDR_RECORD_SIZE / RUN_RECORDS;
    std::uint64_t last_run = (offset + count - 1) / MSGHDR_RECORD_SIZE / RUN_RECORDS;
    // Writes may reach behind the loaded records, for which no run is kept, so the loop also stops
    // at the end of run_records_.
    for (std::uint64_t run = first_run; run <= last_run && run < run_records_.size(); ++run)
        run_records_[run] = -1;
}

void HeaderStore::read(MessageBase& base, std::size_t position, MsgHdrRecord& header)
{
    std::size_t run = position / RUN_RECORDS;
    if (run_records_[run] < 0)
        load_run(base, run);
    // A record behind the end of MSGHDR.BBS cannot be read whole.
    if (position - run * RUN_RECORDS >= static_cast<std::size_t>(run_records_[run]))
        fail_file(LEVEL_DATA_FILE, "Error when reading file <%s>!", BASE_FILE_NAMES[MSGHDR]);
    std::memcpy(header.bytes.data(), &bytes_[position * MSGHDR_RECORD_SIZE], MSGHDR_RECORD_SIZE);
}

void HeaderStore::write(MessageBase& base, std::size_t position, const MsgHdrRecord& header)
{
    DataFile& file = base.files[MSGHDR];
    const std::uint64_t offset = static_cast<std::uint64_t>(position) * MSGHDR_RECORD_SIZE;
    bool whole = file.write_at(offset, header.bytes.data(), MSGHDR_RECORD_SIZE) == MSGHDR_RECORD_SIZE;
    base.note_written(MSGHDR, offset, MSGHDR_RECORD_SIZE);
    // What the disk holds after a failed write is unknown: the kept copy is
    // dropped so that nothing is read from it again.
    std::size_t run = position / RUN_RECORDS;
    if (!whole) {
        run_records_[run] = -1;
        fail_file(LEVEL_DATA_FILE, "Error when writing to file <%s>!", BASE_FILE_NAMES[MSGHDR]);
    }
    // A run not yet read needs no patching, as its later load takes the new header from disk.
    if (run_records_[run] >= 0)
        std::memcpy(&bytes_[position * MSGHDR_RECORD_SIZE], header.bytes.data(), MSGHDR_RECORD_SIZE);
}

}  // namespace veldorin
