// Reading a file whole into memory: the base tools read the five base files
// so, and a run reads a journal it finds so.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/io_result.h"

namespace veldorin {

// Replaces `bytes` with the file's bytes from offset 0 to its end. The size
// is asked first and read straight into a buffer of that size; the reading
// then goes on until a read meets the end, so that a file that grew meanwhile
// is still read whole, and one that shrank gives what it holds. The file
// position is neither used nor moved. Done (its value the size read), or the
// size query or read that failed, `bytes` then holding what was read before
// it. Throws only std::bad_alloc, for a file larger than memory.
[[nodiscard]] IoResult read_whole_file(File& file, std::vector<unsigned char>& bytes);
[[nodiscard]] IoResult read_whole_file(File& file, std::string& bytes);

}  // namespace veldorin
