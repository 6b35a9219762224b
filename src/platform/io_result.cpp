// What a file operation did, and its text for a sysop.
#include "platform/io_result.h"

#include <cerrno>
#include <cstring>

#include "platform/format.h"

namespace veldorin {

IoResult IoResult::failure(int error_number, std::uint64_t value)
{
    // The error number is kept beside no_space, so that reason() can still tell a full disk from
    // an exceeded quota or size limit.
    bool full = error_number == ENOSPC || error_number == EFBIG
#ifdef EDQUOT
                || error_number == EDQUOT
#endif
        ;
    return IoResult(full ? IoStatus::no_space : IoStatus::failed, error_number, value);
}

std::string IoResult::reason() const
{
    switch (status_) {
    case IoStatus::done:
        return "done";
    case IoStatus::short_count:
        return "only " + count_of(static_cast<unsigned long long>(value_), "byte", "bytes") + " could be moved";
    // Both kinds of failure take their text from error_, below the switch.
    case IoStatus::failed:
    case IoStatus::no_space:
        break;
    }
    // Tested before strerror, which knows only the system's numbers and has no text for this one.
    if (error_ == ERROR_NOT_REGULAR_FILE)
        return "not a regular file";
    return std::strerror(error_);
}

}  // namespace veldorin
