// An open file held by the run, byte for byte, closed by its owner or by RAII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veldorin {

class DataFile {
public:
    DataFile() = default;
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;
    DataFile(DataFile&& other) noexcept;
    DataFile& operator=(DataFile&& other) noexcept;

    // Each open refuses a directory, so that a directory counts as a file that
    // cannot be opened.
    bool open_read(const std::string& path);
    // Reading and writing; the file must exist and is neither created nor cut.
    bool open_update(const std::string& path);
    // Writing at the end only; the file must exist.
    bool open_append(const std::string& path);
    // Writing; the file must exist and is not cut.
    bool open_write(const std::string& path);
    // Creates a new empty file with read and write permission; fails when the
    // path exists already.
    bool create_new(const std::string& path);

    bool is_open() const { return fd_ >= 0; }
    // Whether a read or write of this file met an error (rather than the end).
    bool had_error() const { return error_; }

    bool seek(std::uint64_t offset);
    // Positions at the end; the result is the new position (the file's size),
    // or -1 when the positioning failed.
    std::int64_t seek_end();
    // The current position, or -1 when it cannot be had.
    std::int64_t tell();
    // The file's size through its status, or -1.
    std::int64_t size();

    // Transfer up to `count` bytes, going on after short transfers; the result
    // is the number of bytes moved (fewer at the end of the file or on error).
    std::size_t read(void* buffer, std::size_t count);
    std::size_t write(const void* buffer, std::size_t count);

    // Transfers at an explicit position, the positioning and the transfer in
    // one operation; the file position is not used.
    std::size_t read_at(std::uint64_t offset, void* buffer, std::size_t count);
    std::size_t write_at(std::uint64_t offset, const void* buffer, std::size_t count);

    bool truncate(std::uint64_t size);
    // Closes the file; false when the close reported an error. The file counts
    // as closed either way.
    bool close();

private:
    bool open_with(const std::string& path, int flags);
    int fd_ = -1;
    bool error_ = false;
    std::string path_;
};

}  // namespace veldorin
