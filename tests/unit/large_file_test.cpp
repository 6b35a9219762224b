// Files past 4 GiB through the real file layer: every offset and size is 64
// bits on every machine, so that on a 32-bit one a position is never cut to
// its low 32 bits (a write landing 4 GiB early) nor refused as too large.
// The file is sparse: only the bytes written take room on the disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/posix_file_system.h"
#include "run_binary.h"

namespace {

using veldorin::File;
using veldorin::IoStatus;

constexpr std::uint64_t GIB = std::uint64_t{1} << 30;

TEST(LargeFiles, OffsetsAndSizesPast4GiBReachTheirPlace)
{
    fixture::TempDir dir;
    veldorin::PosixFileSystem files;
    std::unique_ptr<File> file;
    const std::string path = (dir / "BIG.BBS").string();
    ASSERT_TRUE(files.create(path, file, veldorin::Sharing::owner_only).ok());

    const std::uint64_t far = 5 * GIB + 3;
    const veldorin::IoResult wrote = file->write_at(far, "xy", 2);
    if (wrote.status() == IoStatus::no_space)
        GTEST_SKIP() << "the temporary folder's file system takes no sparse file of 5 GiB: " << wrote.reason();
    ASSERT_TRUE(wrote.ok()) << wrote.reason();

    const veldorin::IoResult size = file->seek_end();
    ASSERT_TRUE(size.ok()) << size.reason();
    EXPECT_EQ(size.value(), far + 2);
    EXPECT_EQ(files.status(path).size, far + 2);

    char back[2] = {};
    ASSERT_TRUE(file->read_at(far, back, 2).ok());
    EXPECT_EQ(std::string(back, 2), "xy");
    // Where the write would have landed with its offset cut to 32 bits.
    char low[2] = {'?', '?'};
    ASSERT_TRUE(file->read_at(far - 4 * GIB, low, 2).ok());
    EXPECT_EQ(std::string(low, 2), std::string(2, '\0'));

    ASSERT_TRUE(file->seek(far + 1).ok());
    EXPECT_EQ(file->tell().value(), far + 1);
    char one = 0;
    ASSERT_TRUE(file->read(&one, 1).ok());
    EXPECT_EQ(one, 'y');

    ASSERT_TRUE(file->truncate(4 * GIB + 1).ok());
    EXPECT_EQ(files.status(path).size, 4 * GIB + 1);
    EXPECT_TRUE(file->close().ok());
}

}  // namespace
