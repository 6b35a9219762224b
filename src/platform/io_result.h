// What a file operation did. Every open, transfer, size query, truncation,
// sync, lock and close of the file layer answers with an IoResult, and the
// caller decides what it means for the run: nothing is remembered in the
// file object, so an error met once does not colour later operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veldorin {

enum class IoStatus : std::uint8_t {
    done,         // the whole operation
    short_count,  // a transfer moved fewer bytes than asked: the end of the file on a read
    failed,       // the system refused it; error() holds errno
    no_space,     // the file system or a file-size limit is full (ENOSPC, EDQUOT, EFBIG)
};

// The error number of an open that found a FIFO, a device or a socket, which
// the programs never read or write.
inline constexpr int ERROR_NOT_REGULAR_FILE = -1;

class [[nodiscard]] IoResult {
public:
    // value: the bytes moved by a transfer, the size or position a query found.
    static IoResult done(std::uint64_t value = 0) { return IoResult(IoStatus::done, 0, value); }
    static IoResult short_count(std::uint64_t value) { return IoResult(IoStatus::short_count, 0, value); }
    // errno as the system gave it; the full-disk numbers become no_space.
    static IoResult failure(int error_number, std::uint64_t value = 0);

    IoStatus status() const { return status_; }
    bool ok() const { return status_ == IoStatus::done; }
    int error() const { return error_; }
    std::uint64_t value() const { return value_; }

    // For a sysop: the system's error text, or what else happened.
    std::string reason() const;

private:
    IoResult(IoStatus status, int error, std::uint64_t value)
        : status_(status), error_(error), value_(value)
    {
    }
    IoStatus status_;
    int error_;
    std::uint64_t value_;
};

// What a sequence of steps could not do, one text per failed step, each
// naming the file and the reason ("MSGHDR.BBS: No space left on device").
using StepFailures = std::vector<std::string>;

}  // namespace veldorin
