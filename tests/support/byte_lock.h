// Another program's hold on a message base: the lock of byte 406 of
// MSGINFO.BBS that programs under DOS take to change the base, or the
// whole-file lock of native ones, held while the object lives (or until
// release()).
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace fixture {

class ByteLock {
public:
    enum class Style {
        classic,  // a process's record lock, as programs under DOS take it; lost with any close of the file
        ofd,      // a lock of its own open file description, which conflicts even within one process
        whole_file,  // flock() on all of MSGINFO.BBS, as native programs take it
    };

    // Takes the write lock, waiting for it when `wait` is set.
    ByteLock(const std::filesystem::path& info, Style style, bool wait)
        : fd_(::open(info.c_str(), O_RDWR | O_CLOEXEC))
    {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 406;
        lock.l_len = 1;
        int command = style == Style::classic ? (wait ? F_SETLKW : F_SETLK) : (wait ? F_OFD_SETLKW : F_OFD_SETLK);
        if (style == Style::whole_file)
            held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0;
        else
            held_ = fd_ >= 0 && ::fcntl(fd_, command, &lock) == 0;
    }
    ~ByteLock() { release(); }
    ByteLock(const ByteLock&) = delete;
    ByteLock& operator=(const ByteLock&) = delete;

    // Whether some program holds a lock on byte 406 now, found without
    // taking one: a probe that took the lock could make the holder-to-be wait.
    static bool byte_406_busy(const std::filesystem::path& info)
    {
        int fd = ::open(info.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 406;
        probe.l_len = 1;
        bool busy = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        ::close(fd);
        return busy;
    }

    bool held() const { return held_; }
    // The descriptor the lock is held through: a classic lock survives only
    // as long as the holder reads and writes MSGINFO.BBS through this one.
    int fd() const { return fd_; }
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);  // the lock goes with it
        fd_ = -1;
    }

private:
    int fd_;
    bool held_ = false;
};

}  // namespace fixture
