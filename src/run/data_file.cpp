// File access on POSIX descriptors, retrying interrupted and short transfers.
#include "run/data_file.h"

#include "run/io_faults.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace veldorin {

// Keeps one POSIX descriptor per object, with fd_ at -1 whenever nothing is open. An open stores
// the descriptor and path and clears the error flag; reads and writes then share one loop that
// carries on until the count is met, the file ends or an error is flagged. The named operations
// pass through injected_io_fault before their system call, so a test can fail them by number,
// while the closes in the destructor and in move assignment are not counted.
IoFaultPlan* io_fault_plan = nullptr;

DataFile::~DataFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
DataFile::DataFile(DataFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_), path_(std::move(other.path_))
{
}

DataFile& DataFile::operator=(DataFile&& other) noexcept
{
    if (this != &other) {
        // The descriptor held so far is released first, or it would leak when overwritten; its
        // close result is dropped.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
        path_ = std::move(other.path_);
    }
    return *this;
}

bool DataFile::open_with(const std::string& path, int flags)
{
    // Reopening an open object counts as two operations, a close and then the open.
    if (fd_ >= 0)
        close();
    if (injected_io_fault("open", path))
        return false;
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    // Opening a directory for writing fails by itself; for reading it has to
    // be refused here.
    struct stat status;
    if ((flags & O_ACCMODE) == O_RDONLY && (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode))) {
        ::close(fd);
        return false;
    }
    // Members change only on success. After a failed open the object is closed, but had_error
    // still speaks of the file before.
    fd_ = fd;
    error_ = false;
    path_ = path;
    return true;
}

bool DataFile::open_read(const std::string& path) { return open_with(path, O_RDONLY); }
bool DataFile::open_update(const std::string& path) { return open_with(path, O_RDWR); }
bool DataFile::open_append(const std::string& path)
{
    // With O_APPEND the system moves to the end before each write, so an earlier seek does not
    // decide where the bytes land.
    return open_with(path, O_WRONLY | O_APPEND);
}

bool DataFile::open_write(const std::string& path) { return open_with(path, O_WRONLY); }

bool DataFile::create_new(const std::string& path)
{
    if (fd_ >= 0)
        close();
    if (injected_io_fault("create", path))
        return false;
    int fd;
    do {
        // O_EXCL makes the existence test and the creation one step. The process umask may narrow
        // the 0666 mode, and the descriptor itself is write-only.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    fd_ = fd;
    error_ = false;
    path_ = path;
    return true;
}

bool DataFile::seek(std::uint64_t offset)
{
    if (fd_ < 0 || injected_io_fault("seek", path_))
        return false;
    // A position beyond the end is accepted; a write there fills the gap with zero bytes.
    return lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

std::int64_t DataFile::seek_end()
{
    if (fd_ < 0 || injected_io_fault("seek", path_))
        return -1;
    off_t position = lseek(fd_, 0, SEEK_END);
    return position < 0 ? -1 : static_cast<std::int64_t>(position);
}

std::int64_t DataFile::tell()
{
    if (fd_ < 0 || injected_io_fault("tell", path_))
        return -1;
    off_t position = lseek(fd_, 0, SEEK_CUR);
    return position < 0 ? -1 : static_cast<std::int64_t>(position);
}

std::int64_t DataFile::size()
{
    struct stat status;
    // Counted as "tell", since it only queries; unlike seek_end it leaves the file position alone.
    if (fd_ < 0 || injected_io_fault("tell", path_) || fstat(fd_, &status) != 0)
        return -1;
    return static_cast<std::int64_t>(status.st_size);
}

namespace {

// One transfer of `count` bytes, made of as many system calls as it takes:
// `step(done)` moves the rest from `done` on. A short count at the end of the
// file is no error for a read; a write that moves nothing is.
template <typename Step>
std::size_t transfer(int fd, bool& error, const char* operation, const std::string& path,
                     std::size_t count, bool writing, Step step)
{
    // A closed file moves nothing and is not flagged as an error, so callers have to compare the
    // count.
    if (fd < 0)
        return 0;
    if (injected_io_fault(operation, path)) {
        error = true;
        return 0;
    }
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = step(done);
        if (n < 0 && errno == EINTR)
            continue;
        // Asking for 100 bytes of a 60-byte file gives 60, then 0: the result is 60 and the error
        // flag stays clear. Once set, the flag lasts until the next successful open.
        if (n < 0 || (n == 0 && writing))
            error = true;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

std::size_t DataFile::read(void* buffer, std::size_t count)
{
    auto* bytes = static_cast<char*>(buffer);
    // The file position advances with each partial read, so only the buffer pointer is moved by
    // `done`.
    return transfer(fd_, error_, "read", path_, count, false,
                    [&](std::size_t done) { return ::read(fd_, bytes + done, count - done); });
}

std::size_t DataFile::write(const void* buffer, std::size_t count)
{
    auto* bytes = static_cast<const char*>(buffer);
    return transfer(fd_, error_, "write", path_, count, true,
                    [&](std::size_t done) { return ::write(fd_, bytes + done, count - done); });
}

std::size_t DataFile::read_at(std::uint64_t offset, void* buffer, std::size_t count)
{
    auto* bytes = static_cast<char*>(buffer);
    return transfer(fd_, error_, "read", path_, count, false, [&](std::size_t done) {
        // Here the offset must advance with `done` too, because pread does not move the file
        // position.
        return ::pread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
    });
}

std::size_t DataFile::write_at(std::uint64_t offset, const void* buffer, std::size_t count)
{
    auto* bytes = static_cast<const char*>(buffer);
    return transfer(fd_, error_, "write", path_, count, true, [&](std::size_t done) {
        return ::pwrite(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
    });
}

bool DataFile::truncate(std::uint64_t size)
{
    if (fd_ < 0 || injected_io_fault("truncate", path_))
        return false;
    int rc;
    do {
        // A size above the present one extends the file with zero bytes; the file position does
        // not move.
        rc = ftruncate(fd_, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool DataFile::close()
{
    if (fd_ < 0)
        return true;
    // Cleared before the close, so a failing close is never tried again on a number that may by
    // then belong to another file.
    int fd = std::exchange(fd_, -1);
    // An injected fault only changes the result; the descriptor is still really closed below.
    bool injected = injected_io_fault("close", path_);
    return ::close(fd) == 0 && !injected;
}

}  // namespace veldorin
