// The errorlevels veldorin ends with, which batch files test, and which
// kind of failure ends with which.
#pragma once

#include "platform/error.h"

namespace veldorin {

inline constexpr int LEVEL_NOTHING_FORWARDED = 0;
inline constexpr int LEVEL_FORWARDED = 1;
inline constexpr int LEVEL_DATA_FILE = 3;
inline constexpr int LEVEL_SCRIPT = 4;
inline constexpr int LEVEL_MEMORY = 5;
inline constexpr int LEVEL_ARGUMENTS = 6;
// A fault of the program itself, as every program here ends after one.
inline constexpr int LEVEL_INTERNAL = INTERNAL_ERROR_STATUS;

// A data file that cannot be used ends with 3; a faulty script, and a file
// of the board that cannot be closed, with 4.
constexpr int errorlevel_of(ErrorKind kind) noexcept
{
    switch (kind) {
    case ErrorKind::file:
        return LEVEL_DATA_FILE;
    case ErrorKind::closing:
    case ErrorKind::script:
        return LEVEL_SCRIPT;
    case ErrorKind::memory:
        return LEVEL_MEMORY;
    case ErrorKind::command_line:
        return LEVEL_ARGUMENTS;
    case ErrorKind::internal:
        break;
    }
    return LEVEL_INTERNAL;
}

}  // namespace veldorin
