// Reading a file whole into memory: the base tools read the five base files
// so, and a run reads a journal it finds so.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/io_result.h"

namespace veldorin {

// The bytes of a file held in memory, in a buffer that starts on a page and
// is never filled before the file is read into it: a base of many megabytes
// then costs its pages once, as the read fills them, and not a second time
// for zeros that the read overwrites at once. Bytes added by resize() are
// zero, as a file's are where it grows. Copies are deep.
class FileBytes {
public:
    FileBytes() noexcept = default;
    // `size` bytes whose values are whatever the memory held: the caller
    // fills them.
    static FileBytes uninitialised(std::size_t size);
    FileBytes(const unsigned char* bytes, std::size_t count);
    FileBytes(const FileBytes& other) : FileBytes(other.data(), other.size()) {}
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(const FileBytes& other);
    FileBytes& operator=(FileBytes&& other) noexcept;
    ~FileBytes();

    unsigned char* data() noexcept { return bytes_; }
    const unsigned char* data() const noexcept { return bytes_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const unsigned char* begin() const noexcept { return bytes_; }
    const unsigned char* end() const noexcept { return bytes_ + size_; }

    // Cut to `size` bytes, or grown to it with zeros.
    void resize(std::size_t size);
    void append(const unsigned char* bytes, std::size_t count);

private:
    void reserve(std::size_t capacity);
    void release() noexcept;

    unsigned char* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;  // from the kernel whole, not from the heap
};

// Replaces `bytes` with the file's bytes from offset 0 to its end. The size
// is asked first and read straight into a buffer of that size; the reading
// then goes on until a read meets the end, so that a file that grew meanwhile
// is still read whole, and one that shrank gives what it holds. The file
// position is neither used nor moved. Done (its value the size read), or the
// size query or read that failed, `bytes` then holding what was read before
// it. Throws only std::bad_alloc, for a file larger than memory.
[[nodiscard]] IoResult read_whole_file(File& file, std::vector<unsigned char>& bytes);
[[nodiscard]] IoResult read_whole_file(File& file, std::string& bytes);
// The same into a FileBytes: the file's size read with one large read into a
// buffer made for it, nothing zero-filled.
[[nodiscard]] IoResult read_whole_file(File& file, FileBytes& bytes);

// Reads the file through from offset 0 to its end, as read_whole_file does,
// and keeps none of it: for a caller that needs only to know the file can be
// read and how long it is. Done (its value the size read), or the failure,
// as read_whole_file.
[[nodiscard]] IoResult read_file_through(File& file);

}  // namespace veldorin
