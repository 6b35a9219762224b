// A small tmpfs of its own, mounted for the life of the object, for the
// tests of a disk that fills. Mounting needs root and mount rights; where
// they are missing, the tests skip.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

#include "board_builder.h"

namespace fixture {

class SmallFileSystem {
public:
    SmallFileSystem(const std::filesystem::path& where, std::size_t bytes) : where_(where)
    {
        std::filesystem::create_directories(where_);
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) == 0;
        error_ = errno;
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            ::umount(where_.c_str());
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }
    int error() const { return error_; }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
    int error_ = 0;
};

// Why no tmpfs can be mounted under `scratch`, for the skip; "" when one can.
inline std::string why_no_small_file_system(const std::filesystem::path& scratch)
{
    SmallFileSystem probe(scratch / "probe", 1 << 20);
    if (probe.mounted())
        return "";
    return std::string("cannot mount a tmpfs here (") + std::strerror(probe.error()) +
           "); the full-disk test needs root and mount rights";
}

// A filler file FILLER takes all but `free_pages` pages of the file system
// mounted at `mount_point`.
inline void fill_all_but(const std::filesystem::path& mount_point, unsigned long free_pages)
{
    struct statvfs room;
    ASSERT_EQ(::statvfs(mount_point.c_str(), &room), 0);
    ASSERT_GT(room.f_bavail, free_pages);
    write_file(mount_point / "FILLER", std::string((room.f_bavail - free_pages) * room.f_frsize, 'f'));
    ASSERT_EQ(::statvfs(mount_point.c_str(), &room), 0);
    ASSERT_LE(room.f_bavail, free_pages + 1);
}

}  // namespace fixture
