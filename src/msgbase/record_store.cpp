// Reading and rewriting the records of loaded messages.
#include "msgbase/record_store.h"

#include <algorithm>
#include <cstring>

#include "msgbase/message_base.h"

namespace veldorin {

bool plain_record_access = false;

void RecordStore::reset(std::size_t loaded_records)
{
    bytes_.assign(loaded_records * record_size_, 0);
    run_records_.assign((loaded_records + RUN_RECORDS - 1) / RUN_RECORDS, -1);
}

bool RecordStore::load_run(MessageBase& base, std::size_t run)
{
    DataFile& file = base.files[file_];
    std::size_t first = run * RUN_RECORDS;
    std::size_t count = std::min(RUN_RECORDS, bytes_.size() / record_size_ - first);
    std::size_t got = file.read_at(static_cast<std::uint64_t>(first) * record_size_,
                                   &bytes_[first * record_size_], count * record_size_);
    if (file.had_error())
        return false;
    run_records_[run] = static_cast<int>(got / record_size_);
    return true;
}

bool RecordStore::read(MessageBase& base, std::size_t position, unsigned char* record)
{
    if (plain_record_access) {
        DataFile& file = base.files[file_];
        return file.read_at(static_cast<std::uint64_t>(position) * record_size_, record, record_size_) ==
               record_size_;
    }
    std::size_t run = position / RUN_RECORDS;
    if (run_records_[run] < 0 && !load_run(base, run))
        return false;
    if (position - run * RUN_RECORDS >= static_cast<std::size_t>(run_records_[run]))
        return false;
    std::memcpy(record, &bytes_[position * record_size_], record_size_);
    return true;
}

void RecordStore::forget(std::uint64_t offset, std::size_t count)
{
    if (count == 0)
        return;
    std::uint64_t first_run = offset / record_size_ / RUN_RECORDS;
    std::uint64_t last_run = (offset + count - 1) / record_size_ / RUN_RECORDS;
    for (std::uint64_t run = first_run; run <= last_run && run < run_records_.size(); ++run)
        run_records_[run] = -1;
}

bool RecordStore::write(MessageBase& base, std::size_t position, const unsigned char* record)
{
    const std::uint64_t offset = static_cast<std::uint64_t>(position) * record_size_;
    bool whole = base.files[file_].write_at(offset, record, record_size_) == record_size_;
    base.note_written(file_, offset, record_size_);
    std::size_t run = position / RUN_RECORDS;
    // After a failed write, or one that made the file longer, what the disk
    // holds there is read again when needed.
    if (whole && run_records_[run] >= 0 &&
        position - run * RUN_RECORDS < static_cast<std::size_t>(run_records_[run]))
        std::memcpy(&bytes_[position * record_size_], record, record_size_);
    else
        run_records_[run] = -1;
    return whole;
}

}  // namespace veldorin
