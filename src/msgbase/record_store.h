// Records of the loaded messages in MSGHDR.BBS or MSGTOIDX.BBS, read in runs and kept, so that each is read from disk once a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veldorin {

struct MessageBase;
enum BaseFile : int;

// Test seam: with it set, every record is read from its file when asked for,
// and the scans remember nothing (see SelectionCache), so that a test can
// compare a run on the plain access paths with one on the kept records.
extern bool plain_record_access;

class RecordStore {
public:
    // Records are read in runs of this many, aligned to multiples of it.
    static constexpr std::size_t RUN_RECORDS = 64;

    RecordStore(BaseFile file, std::size_t record_size) : file_(file), record_size_(record_size) {}

    void reset(std::size_t loaded_records);
    // The record at a loaded position; false when the file cannot be read
    // there or does not hold the whole record.
    bool read(MessageBase& base, std::size_t position, unsigned char* record);
    // Rewrites the record at a loaded position in place, on disk and here;
    // false when it was not written whole.
    bool write(MessageBase& base, std::size_t position, const unsigned char* record);
    // Bytes of the file were written other than through write(): the runs
    // they touch are read again when next needed.
    void forget(std::uint64_t offset, std::size_t count);

private:
    bool load_run(MessageBase& base, std::size_t run);

    BaseFile file_;
    std::size_t record_size_;
    std::vector<unsigned char> bytes_;
    // Per run: -1 not read yet, else the number of whole records it gave.
    std::vector<int> run_records_;
};

}  // namespace veldorin
