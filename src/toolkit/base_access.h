// The board directory and the lock that a base tool checks and takes before
// it reads the base.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace veldorin::toolkit {

// Throws baseview::FileError ("DIRECTORY: no such directory") unless
// `directory` is one; "" is the current directory, which always is.
void require_directory(FileSystem& files, const std::string& directory);

// Locks byte 406 of MSGINFO.BBS in `directory`, the byte that programs
// changing the base lock: a read lock to read the base whole, a write lock
// to change it (MSGINFO.BBS is then opened for update). While another
// program holds a conflicting lock it waits up to `wait` (the tools pass
// BASE_LOCK_WAIT), saying so once on standard error as `program`. The lock
// is held while the returned file is; null when there is no MSGINFO.BBS to
// open (reading the base then reports it). Throws baseview::FileError when
// the wait ran out; nothing is written either way.
std::unique_ptr<File> lock_base(FileSystem& files, const std::string& directory, LockKind kind,
                                const std::string& program, std::chrono::milliseconds wait);

}  // namespace veldorin::toolkit
