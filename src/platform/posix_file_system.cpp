// POSIX files: descriptors opened close-on-exec and without blocking, every
// transfer retried through interruptions and partial counts.
#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace veldorin {

// A file past 2 GiB, and a directory whose entries' positions or a file
// whose identity a 64-bit kernel gives in 64 bits, need a 64-bit off_t and
// stat: on 32-bit machines the build asks for them.
static_assert(sizeof(off_t) >= 8, "off_t must be 64 bits: build with _FILE_OFFSET_BITS=64");

namespace {

// Only the type, the identity, the owner and the permissions are asked for:
// asking for the times would make the kernel date the next write of the
// file finely, and dirty its inode for it.
constexpr unsigned FACT_FIELDS = STATX_TYPE | STATX_MODE | STATX_INO | STATX_UID;

FileIdentity identity_of(const struct statx& status)
{
    return {(static_cast<std::uint64_t>(status.stx_dev_major) << 32) | status.stx_dev_minor, status.stx_ino};
}

IoResult identify(int fd, FileFacts& facts)
{
    struct statx status;
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, FACT_FIELDS, &status) != 0)
        return IoResult::failure(errno);
    facts.identity = identity_of(status);
    facts.regular = S_ISREG(status.stx_mode);
    facts.owner = status.stx_uid;
    facts.permissions = status.stx_mode & 07777;
    return IoResult::done();
}

// A system call made again as long as a signal interrupts it: the stop
// signals are caught to be looked at later, never to cut an operation short.
template <typename Call>
auto retrying(Call call)
{
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

// One transfer of `count` bytes, made of as many system calls as it takes:
// `step(done)` moves the rest from `done` on. A read that meets the end is
// short; a write that moves nothing is refused like one that fails.
template <typename Step>
IoResult transfer(std::size_t count, bool writing, Step step)
{
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = retrying([&] { return step(done); });
        if (n < 0)
            return IoResult::failure(errno, done);
        if (n == 0)
            return writing ? IoResult::failure(EIO, done) : IoResult::short_count(done);
        done += static_cast<std::size_t>(n);
    }
    return IoResult::done(done);
}

// File systems whose whole-file locks are record locks of the whole file on
// the server, which would conflict with the byte-406 lock of the same run.
bool emulates_whole_file_locks(int fd)
{
    struct statfs where;
    if (::fstatfs(fd, &where) != 0)
        return false;
    switch (static_cast<unsigned long>(where.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
        return true;
    default:
        return false;
    }
}

class PosixFile final : public File {
public:
    PosixFile(std::string path, int fd, FileFacts facts) : File(std::move(path)), fd_(fd), facts_(facts) {}
    ~PosixFile() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    IoResult read(void* buffer, std::size_t count) override
    {
        auto* bytes = static_cast<char*>(buffer);
        return transfer(count, false, [&](std::size_t done) { return ::read(fd_, bytes + done, count - done); });
    }
    IoResult write(const void* buffer, std::size_t count) override
    {
        auto* bytes = static_cast<const char*>(buffer);
        return transfer(count, true, [&](std::size_t done) { return ::write(fd_, bytes + done, count - done); });
    }
    IoResult seek(std::uint64_t offset) override
    {
        off_t reached = ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET);
        if (reached < 0)
            return IoResult::failure(errno);
        return IoResult::done(static_cast<std::uint64_t>(reached));
    }
    IoResult seek_end() override { return position(SEEK_END); }
    IoResult tell() override { return position(SEEK_CUR); }
    IoResult read_at(std::uint64_t offset, void* buffer, std::size_t count) override
    {
        auto* bytes = static_cast<char*>(buffer);
        return transfer(count, false, [&](std::size_t done) {
            return ::pread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
        });
    }
    IoResult write_at(std::uint64_t offset, const void* buffer, std::size_t count) override
    {
        auto* bytes = static_cast<const char*>(buffer);
        return transfer(count, true, [&](std::size_t done) {
            return ::pwrite(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
        });
    }
    IoResult truncate(std::uint64_t size) override
    {
        if (retrying([&] { return ::ftruncate(fd_, static_cast<off_t>(size)); }) != 0)
            return IoResult::failure(errno);
        return IoResult::done(size);
    }
    IoResult sync() override
    {
        if (retrying([&] { return ::fsync(fd_); }) != 0)
            return IoResult::failure(errno);
        return IoResult::done();
    }
    IoResult try_lock(LockKind kind, std::uint64_t offset, std::uint64_t length) override
    {
        struct flock request {};
        request.l_type = kind == LockKind::write ? F_WRLCK : F_RDLCK;
        request.l_whence = SEEK_SET;
        request.l_start = static_cast<off_t>(offset);
        request.l_len = static_cast<off_t>(length);
        request.l_pid = 0;
        if (retrying([&] { return ::fcntl(fd_, F_OFD_SETLK, &request); }) != 0)
            return IoResult::failure(errno);
        return IoResult::done();
    }
    IoResult try_lock_whole(LockKind kind) override
    {
        if (emulates_whole_file_locks(fd_))
            return IoResult::failure(ENOTSUP);
        if (retrying([&] { return ::flock(fd_, (kind == LockKind::write ? LOCK_EX : LOCK_SH) | LOCK_NB); }) != 0)
            return IoResult::failure(errno == EWOULDBLOCK ? EAGAIN : errno);
        return IoResult::done();
    }
    IoResult close() override
    {
        if (fd_ < 0)
            return IoResult::done();
        // The descriptor is gone after close() whatever it answers, EINTR
        // included, so it is never retried.
        int rc = ::close(std::exchange(fd_, -1));
        return rc == 0 ? IoResult::done() : IoResult::failure(errno);
    }
    bool is_open() const override { return fd_ >= 0; }
    FileFacts facts() const override { return facts_; }

private:
    IoResult position(int whence)
    {
        off_t reached = ::lseek(fd_, 0, whence);
        if (reached < 0)
            return IoResult::failure(errno);
        return IoResult::done(static_cast<std::uint64_t>(reached));
    }

    int fd_;
    FileFacts facts_;
};

int open_flags(OpenMode mode)
{
    switch (mode) {
    case OpenMode::read:
        return O_RDONLY;
    case OpenMode::update:
        return O_RDWR;
    case OpenMode::append:
        return O_WRONLY | O_APPEND;
    case OpenMode::write:
        return O_WRONLY;
    case OpenMode::read_unfollowed:
        return O_RDONLY | O_NOFOLLOW;
    case OpenMode::update_unfollowed:
        return O_RDWR | O_NOFOLLOW;
    }
    return O_RDONLY;
}

// Opens without blocking, so that a FIFO without a writer cannot hold the
// run, then keeps only a regular file (unless asked not to look).
IoResult open_regular(const std::string& path, int flags, std::unique_ptr<File>& file, bool check_type = true,
                      mode_t permissions = 0666)
{
    file.reset();
    int fd = retrying([&] { return ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, permissions); });
    if (fd < 0)
        return IoResult::failure(errno);
    if (!check_type) {
        // Its identity all the same, when it can be had, so that a holder
        // of the handle can tell whether the path still leads to it.
        FileFacts found;
        FileFacts facts;
        if (identify(fd, found).ok())
            facts.identity = found.identity;
        file = std::make_unique<PosixFile>(path, fd, facts);
        return IoResult::done();
    }
    FileFacts facts;
    IoResult found = identify(fd, facts);
    if (!found.ok() || !facts.regular) {
        ::close(fd);
        if (!found.ok())
            return found;
        return IoResult::failure(ERROR_NOT_REGULAR_FILE);
    }
    // O_NONBLOCK stays: transfers of a regular file never block anyway, and
    // clearing it would cost two calls on every open.
    file = std::make_unique<PosixFile>(path, fd, facts);
    return IoResult::done();
}

// Closes the directory stream on every way out.
class DirectoryStream {
public:
    explicit DirectoryStream(const std::string& directory) : dir_(::opendir(directory.c_str())) {}
    ~DirectoryStream()
    {
        if (dir_ != nullptr)
            ::closedir(dir_);
    }
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

}  // namespace

IoResult PosixFileSystem::open(const std::string& path, OpenMode mode, std::unique_ptr<File>& file)
{
    return open_regular(path, open_flags(mode), file, mode != OpenMode::append);
}

IoResult PosixFileSystem::create(const std::string& path, std::unique_ptr<File>& file, Sharing sharing)
{
    return open_regular(path, O_RDWR | O_CREAT | O_EXCL, file, true, sharing == Sharing::owner_only ? 0600 : 0666);
}

IoResult PosixFileSystem::remove(const std::string& path)
{
    if (::unlink(path.c_str()) != 0)
        return IoResult::failure(errno);
    return IoResult::done();
}

IoResult PosixFileSystem::rename(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return IoResult::done();
    if (errno != EINVAL && errno != ENOSYS)
        return IoResult::failure(errno);
    // A file system that cannot refuse to replace in a rename (NFS, SMB):
    // a second name made with link(), which never replaces, then the first
    // one taken away, so that two programs can never both get the name.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0)
            return IoResult::done();
        const int error = errno;
        (void)::unlink(to.c_str());
        return IoResult::failure(error);
    }
    if (errno == EEXIST)
        return IoResult::failure(EEXIST);
    // Nor hard links (a directory, FAT): the name is looked at first, which
    // leaves a moment in which another may take it.
    if (entry_exists(to))
        return IoResult::failure(EEXIST);
    if (::rename(from.c_str(), to.c_str()) != 0)
        return IoResult::failure(errno);
    return IoResult::done();
}

IoResult PosixFileSystem::sync_directory(const std::string& directory)
{
    const char* path = directory.empty() ? "." : directory.c_str();
    int fd = retrying([&] { return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return IoResult::failure(errno);
    int rc = retrying([&] { return ::fsync(fd); });
    int error = errno;
    ::close(fd);
    // Some file systems cannot sync a directory; what they hold is as
    // durable as they make it.
    if (rc != 0 && error != EINVAL && error != EROFS)
        return IoResult::failure(error);
    return IoResult::done();
}

IoResult PosixFileSystem::list_directory(const std::string& directory, const NameVisitor& each)
{
    DirectoryStream stream(directory.empty() ? "." : directory);
    if (stream.get() == nullptr)
        return IoResult::failure(errno);
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(stream.get());
        if (entry == nullptr) {
            if (errno != 0)
                return IoResult::failure(errno);
            break;
        }
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            each(name);
    }
    return IoResult::done();
}

namespace {

PathStatus status_of(const std::string& path, int flags)
{
    PathStatus result;
    struct statx status;
    if (statx(AT_FDCWD, path.c_str(), flags | AT_STATX_DONT_SYNC, FACT_FIELDS | STATX_SIZE, &status) != 0) {
        result.error = errno;
        return result;
    }
    result.exists = true;
    result.regular = S_ISREG(status.stx_mode);
    result.directory = S_ISDIR(status.stx_mode);
    result.symlink = S_ISLNK(status.stx_mode);
    result.any_write_bit = (status.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    result.size = status.stx_size;
    result.identity = identity_of(status);
    result.owner = status.stx_uid;
    result.permissions = status.stx_mode & 07777;
    return result;
}

}  // namespace

PathStatus PosixFileSystem::status(const std::string& path)
{
    return status_of(path, 0);
}

PathStatus PosixFileSystem::link_status(const std::string& path)
{
    return status_of(path, AT_SYMLINK_NOFOLLOW);
}

bool PosixFileSystem::entry_exists(const std::string& path)
{
    struct statx status;
    return statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_TYPE, &status) == 0;
}

bool PosixFileSystem::may_write(const std::string& path)
{
    return ::access(path.c_str(), W_OK) == 0;
}

std::uint64_t PosixFileSystem::file_size_limit()
{
    if (!size_limit_known_) {
        rlimit limit{};
        size_limit_ = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                          ? static_cast<std::uint64_t>(limit.rlim_cur)
                          : NO_SIZE_LIMIT;
        size_limit_known_ = true;
    }
    return size_limit_;
}

}  // namespace veldorin
