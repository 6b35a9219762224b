// Records of the loaded messages in MSGHDR.BBS or MSGTOIDX.BBS, read in runs
// and kept where they are wanted again, so that each is read from disk once
// a run while memory stays small: a board whose messages are mostly for
// nobody listed keeps only a window of one run.
//
// Invariant: a kept record, and each record of the window, equals what the
// file holds at its position, because every rewrite of a loaded position is
// announced through written(), and bytes written otherwise through forget().
//
// Memory is taken when first used, not at reset(): a run that reads no
// record, or keeps none, never touches the window or the table of kept
// slots, and the window is never filled with zeros before a read fills it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/io_result.h"

namespace veldorin {

class RecordStore {
public:
    // Records are read in runs of this many, aligned to multiples of it: a
    // few dozen kilobytes of headers a transfer.
    static constexpr std::size_t RUN_RECORDS = 256;

    // How the records' file is read: a positioned read of its bytes.
    using ReadAt = std::function<IoResult(std::uint64_t offset, void* buffer, std::size_t count)>;

    // With keep_all, every record read is kept; else only those keep()
    // names. With plain access (a test seam) every record is read from the
    // file when asked for and nothing is held.
    RecordStore(std::size_t record_size, bool keep_all, bool plain_access = false)
        : record_size_(record_size), keep_all_(keep_all), plain_(plain_access)
    {
    }

    void reset(std::size_t loaded_records);
    // The record at a loaded position of the file: done, short when the
    // file does not hold the whole record, or the read's failure.
    [[nodiscard]] IoResult read(const ReadAt& file, std::size_t position, unsigned char* record);
    // Keeps the record just read at this position for the rest of the run.
    void keep(std::size_t position);
    // The record at a loaded position was rewritten in place on disk (`ok`),
    // or a rewrite of it failed, after which it is read again when needed.
    void written(std::size_t position, const unsigned char* record, bool ok);
    // Bytes of the file were written other than through write(): what is
    // held of them is read again when next needed.
    void forget(std::uint64_t offset, std::size_t count);

    // The bytes the store holds now: its window and its kept records, with
    // the table that finds them.
    std::size_t bytes_held() const noexcept;

private:
    IoResult load_window(const ReadAt& file, std::size_t run);
    unsigned char* held(std::size_t position);

    std::size_t record_size_;
    bool keep_all_;
    bool plain_;
    std::size_t records_ = 0;
    // The run last read, and how many whole records it gave; made at the
    // first read, of the records one run can hold (fewer for a short file).
    std::unique_ptr<unsigned char[]> window_;
    std::size_t window_bytes_ = 0;
    long window_run_ = -1;
    std::size_t window_records_ = 0;
    // Kept records, by position: the slot in kept_ (-1: not kept). Empty
    // until the first record is kept: a position beyond it is not kept.
    // A base holds fewer than 10000 records, so a slot fits 16 bits.
    std::vector<std::int16_t> slot_of_;
    std::vector<unsigned char> kept_;

    std::int16_t slot(std::size_t position) const noexcept
    {
        return position < slot_of_.size() ? slot_of_[position] : std::int16_t{-1};
    }
};

}  // namespace veldorin
