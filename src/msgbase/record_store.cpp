// Reading and rewriting the records of loaded messages.
#include "msgbase/record_store.h"

#include <algorithm>
#include <cstring>


namespace veldorin {

void RecordStore::reset(std::size_t loaded_records)
{
    records_ = loaded_records;
    window_run_ = -1;
    window_records_ = 0;
    slot_of_.clear();
    kept_.clear();
}

std::size_t RecordStore::bytes_held() const noexcept
{
    return window_bytes_ + slot_of_.capacity() * sizeof(std::int16_t) + kept_.capacity();
}

IoResult RecordStore::load_window(const ReadAt& file, std::size_t run)
{
    std::size_t first = run * RUN_RECORDS;
    std::size_t count = std::min(RUN_RECORDS, records_ - first);
    window_run_ = -1;
    const std::size_t bytes = std::min(RUN_RECORDS, records_) * record_size_;
    if (window_bytes_ < bytes) {
        // Not value-initialised: the read fills what is used of it.
        window_.reset(new unsigned char[bytes]);
        window_bytes_ = bytes;
    }
    IoResult got = file(static_cast<std::uint64_t>(first) * record_size_, window_.get(), count * record_size_);
    // A failed read is not kept: the next request reads again.
    if (!got.ok() && got.status() != IoStatus::short_count)
        return got;
    window_run_ = static_cast<long>(run);
    window_records_ = static_cast<std::size_t>(got.value()) / record_size_;
    return IoResult::done();
}

unsigned char* RecordStore::held(std::size_t position)
{
    if (const std::int16_t kept = slot(position); kept >= 0)
        return &kept_[static_cast<std::size_t>(kept) * record_size_];
    std::size_t run = position / RUN_RECORDS;
    if (window_run_ == static_cast<long>(run) && position - run * RUN_RECORDS < window_records_)
        return &window_[(position - run * RUN_RECORDS) * record_size_];
    return nullptr;
}

IoResult RecordStore::read(const ReadAt& file, std::size_t position, unsigned char* record)
{
    if (plain_)
        return file(static_cast<std::uint64_t>(position) * record_size_, record, record_size_);
    const unsigned char* bytes = held(position);
    if (bytes == nullptr) {
        std::size_t run = position / RUN_RECORDS;
        if (window_run_ != static_cast<long>(run)) {
            IoResult loaded = load_window(file, run);
            if (!loaded.ok())
                return loaded;
        }
        if (position - run * RUN_RECORDS >= window_records_)
            return IoResult::short_count(0);
        bytes = &window_[(position - run * RUN_RECORDS) * record_size_];
    }
    std::memcpy(record, bytes, record_size_);
    if (keep_all_)
        keep(position);
    return IoResult::done(record_size_);
}

void RecordStore::keep(std::size_t position)
{
    if (position >= records_ || slot(position) >= 0)
        return;
    const unsigned char* bytes = held(position);
    // Past the slots 16 bits can number, a record is read again when asked
    // for: no base has that many.
    if (bytes == nullptr || kept_.size() / record_size_ >= static_cast<std::size_t>(INT16_MAX))
        return;
    if (slot_of_.empty())
        slot_of_.assign(records_, -1);
    auto slot = static_cast<std::int16_t>(kept_.size() / record_size_);
    kept_.insert(kept_.end(), bytes, bytes + record_size_);
    slot_of_[position] = slot;
}

void RecordStore::forget(std::uint64_t offset, std::size_t count)
{
    if (count == 0)
        return;
    std::uint64_t first = offset / record_size_;
    // The last byte touched decides: offset 374 with 187 bytes gives 560 / 187 = 2, so only record
    // 2 is dropped.
    std::uint64_t last = (offset + count - 1) / record_size_;
    // Only the slot is cleared; the old copy stays unused in kept_ until reset().
    for (std::uint64_t position = first; position <= last && position < slot_of_.size(); ++position)
        slot_of_[position] = -1;
    if (window_run_ >= 0) {
        auto run = static_cast<std::uint64_t>(window_run_);
        if (first / RUN_RECORDS <= run && run <= last / RUN_RECORDS)
            window_run_ = -1;
    }
}

void RecordStore::written(std::size_t position, const unsigned char* record, bool ok)
{
    const std::uint64_t offset = static_cast<std::uint64_t>(position) * record_size_;
    // After a failed write, or one that made the file longer, what the disk
    // holds there is read again when needed.
    unsigned char* bytes = position < records_ ? held(position) : nullptr;
    if (ok && bytes != nullptr) {
        std::memcpy(bytes, record, record_size_);
        // The window may hold it as well as the kept copy.
        std::size_t run = position / RUN_RECORDS;
        if (window_run_ == static_cast<long>(run) && position - run * RUN_RECORDS < window_records_)
            std::memcpy(&window_[(position - run * RUN_RECORDS) * record_size_], record, record_size_);
    } else {
        forget(offset, record_size_);
    }
}

}  // namespace veldorin
