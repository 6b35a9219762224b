// Records of the loaded messages in MSGHDR.BBS or MSGTOIDX.BBS, read in runs
// and kept, so that each is read from disk once a run.
//
// Invariant: a kept record equals what the file holds at its position,
// because every rewrite of a loaded position goes through write(), and bytes
// written otherwise are announced through forget().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/io_result.h"
#include "records/base_records.h"

namespace veldorin {

struct MessageBase;

class RecordStore {
public:
    // Records are read in runs of this many, aligned to multiples of it: a
    // few dozen kilobytes of headers a transfer.
    static constexpr std::size_t RUN_RECORDS = 256;

    RecordStore(BaseFile file, std::size_t record_size) : file_(file), record_size_(record_size) {}

    void reset(std::size_t loaded_records);
    // The record at a loaded position: done, short when the file does not
    // hold the whole record, or the read's failure.
    IoResult read(MessageBase& base, std::size_t position, unsigned char* record);
    // Rewrites the record at a loaded position in place, on disk and here.
    IoResult write(MessageBase& base, std::size_t position, const unsigned char* record);
    // Bytes of the file were written other than through write(): the runs
    // they touch are read again when next needed.
    void forget(std::uint64_t offset, std::size_t count);

private:
    IoResult load_run(MessageBase& base, std::size_t run);

    BaseFile file_;
    std::size_t record_size_;
    // Room for every loaded record, filled run by run as they are read (never
    // zero-filled: a run is only ever read from where it was filled).
    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t records_ = 0;
    // Per run: -1 not read yet, else the number of whole records it gave.
    std::vector<int> run_records_;
};

}  // namespace veldorin
