// Reading and rewriting the records of loaded messages.
#include "msgbase/record_store.h"

#include <algorithm>
#include <cstring>

#include "msgbase/message_base.h"

namespace veldorin {

void RecordStore::reset(std::size_t loaded_records)
{
    records_ = loaded_records;
    bytes_.reset(new unsigned char[loaded_records * record_size_ + 1]);
    run_records_.assign((loaded_records + RUN_RECORDS - 1) / RUN_RECORDS, -1);
}

IoResult RecordStore::load_run(MessageBase& base, std::size_t run)
{
    std::size_t first = run * RUN_RECORDS;
    std::size_t count = std::min(RUN_RECORDS, records_ - first);
    IoResult got = base.file(file_).read_at(static_cast<std::uint64_t>(first) * record_size_,
                                            &bytes_[first * record_size_], count * record_size_);
    // A failed read is not kept: the next request reads again.
    if (!got.ok() && got.status() != IoStatus::short_count)
        return got;
    run_records_[run] = static_cast<int>(got.value() / record_size_);
    return IoResult::done();
}

IoResult RecordStore::read(MessageBase& base, std::size_t position, unsigned char* record)
{
    if (base.plain_record_access)
        return base.file(file_).read_at(static_cast<std::uint64_t>(position) * record_size_, record, record_size_);
    std::size_t run = position / RUN_RECORDS;
    if (run_records_[run] < 0) {
        IoResult loaded = load_run(base, run);
        if (!loaded.ok())
            return loaded;
    }
    std::size_t held = static_cast<std::size_t>(run_records_[run]);
    if (position - run * RUN_RECORDS >= held)
        return IoResult::short_count(0);
    std::memcpy(record, &bytes_[position * record_size_], record_size_);
    return IoResult::done(record_size_);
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

IoResult RecordStore::write(MessageBase& base, std::size_t position, const unsigned char* record)
{
    const std::uint64_t offset = static_cast<std::uint64_t>(position) * record_size_;
    IoResult written = base.file(file_).write_at(offset, record, record_size_);
    base.note_written(file_, offset, record_size_);
    std::size_t run = position / RUN_RECORDS;
    // After a failed write, or one that made the file longer, what the disk
    // holds there is read again when needed.
    if (written.ok() && run_records_[run] >= 0 &&
        position - run * RUN_RECORDS < static_cast<std::size_t>(run_records_[run]))
        std::memcpy(&bytes_[position * record_size_], record, record_size_);
    else
        run_records_[run] = -1;
    return written;
}

}  // namespace veldorin
