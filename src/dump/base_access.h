// The directory and the lock that a base tool checks and takes before it reads.
#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace veldorin::dump {

// Throws FileError ("DIRECTORY: no such directory") unless `directory` is one;
// "" is the current directory, which always is.
void require_directory(FileSystem& files, const std::string& directory);

// Locks byte 406 of MSGINFO.BBS in `directory`, the byte that programs
// changing the base lock, waiting up to 60 seconds while another program holds
// a conflicting lock, and says so once on standard error as `program`. The
// lock is held while the returned file is; null when there is no MSGINFO.BBS
// to lock (reading the base then reports it). Throws FileError when the wait
// ran out.
std::unique_ptr<File> lock_base(FileSystem& files, const std::string& directory, LockKind kind,
                                const std::string& program);

}  // namespace veldorin::dump
