// Headers of the loaded messages, read from MSGHDR.BBS in runs and kept, so that each is read from disk once a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "msgbase/records.h"

namespace veldorin {

struct MessageBase;

class HeaderStore {
public:
    // Records are read in runs of this many, aligned to multiples of it.
    static constexpr std::size_t RUN_RECORDS = 64;

    void reset(std::size_t loaded_records);
    // The header at a loaded position; ends the run when MSGHDR.BBS cannot be
    // positioned or does not hold the whole record.
    void read(MessageBase& base, std::size_t position, MsgHdrRecord& header);
    // Rewrites the header at a loaded position in place, on disk and here.
    void write(MessageBase& base, std::size_t position, const MsgHdrRecord& header);
    // Bytes of MSGHDR.BBS were written other than through write(): the runs
    // they touch are read again when next needed.
    void forget(std::uint64_t offset, std::size_t count);

private:
    void load_run(MessageBase& base, std::size_t run);

    std::vector<unsigned char> bytes_;
    // Per run: -1 not read yet, else the number of whole records it gave.
    std::vector<int> run_records_;
};

}  // namespace veldorin
