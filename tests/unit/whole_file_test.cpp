// Reading a file whole: the size asked first, then read on to the end, so a
// file that grows or shrinks between the two is still read as it ends up.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board_builder.h"
#include "platform/posix_file_system.h"
#include "platform/whole_file.h"
#include "run_binary.h"

namespace {

using veldorin::File;
using veldorin::IoResult;

// A real file that changes once, right after its size was asked.
class ChangingFile final : public File {
public:
    // The base class is initialised before the members, so real->path() is read while real still
    // holds the file; the move into real_ comes after.
    ChangingFile(std::unique_ptr<File> real, std::function<void()> change)
        : File(real->path()), real_(std::move(real)), change_(std::move(change))
    {
    }
    IoResult read(void* buffer, std::size_t count) override { return real_->read(buffer, count); }
    IoResult write(const void* buffer, std::size_t count) override { return real_->write(buffer, count); }
    IoResult seek(std::uint64_t offset) override { return real_->seek(offset); }
    IoResult seek_end() override
    {
        // The size is taken before the change, so the caller gets a figure that is already out of
        // date when it starts to read.
        IoResult size = real_->seek_end();
        // The exchange empties change_ before the call, so a later seek_end leaves the file alone.
        // The test above it is needed because calling an empty std::function throws.
        if (change_)
            std::exchange(change_, nullptr)();
        return size;
    }
    IoResult tell() override { return real_->tell(); }
    IoResult read_at(std::uint64_t offset, void* buffer, std::size_t count) override
    {
        // Only read_at is counted; a reader that went through read() would leave the count at 0.
        ++reads;
        return real_->read_at(offset, buffer, count);
    }
    IoResult write_at(std::uint64_t offset, const void* buffer, std::size_t count) override
    {
        return real_->write_at(offset, buffer, count);
    }
    IoResult truncate(std::uint64_t size) override { return real_->truncate(size); }
    IoResult sync() override { return real_->sync(); }
    IoResult try_lock_whole(veldorin::LockKind kind) override { return real_->try_lock_whole(kind); }
    IoResult try_lock(veldorin::LockKind kind, std::uint64_t offset, std::uint64_t length) override
    {
        return real_->try_lock(kind, offset, length);
    }
    IoResult close() override { return real_->close(); }
    bool is_open() const override { return real_->is_open(); }
    veldorin::FileFacts facts() const override { return real_->facts(); }

    int reads = 0;

private:
    std::unique_ptr<File> real_;
    std::function<void()> change_;
};

std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    // The letters run from a to w and start over. A shorter pattern is a prefix of a longer one,
    // so growing or shrinking keeps the common bytes. 65536 leaves 9 when divided by 23, so a 64
    // KiB step put in the wrong place shows as shifted letters.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + i % 23);
    return bytes;
}

TEST(WholeFile, ReadsWhatTheFileHoldsWhenTheReadingEnds)
{
    struct Case {
        const char* what;
        std::size_t size;     // when the size is asked
        std::size_t after;    // right after
        int reads;            // read_at calls: the size at once, then on to the end in steps of 64 KiB
    };
    const Case cases[] = {
        {"empty", 0, 0, 1},
        {"unchanged", 1000, 1000, 2},
        {"grown by more than one step of reading on", 5000, 5000 + 150000, 4},
        {"grown from empty", 0, 10, 1},
        {"shrunk", 5000, 1200, 1},
    };
    veldorin::PosixFileSystem real;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        const std::string path = (dir / "F").string();
        fixture::write_file(path, pattern(c.size));
        std::unique_ptr<File> opened;
        ASSERT_TRUE(real.open(path, veldorin::OpenMode::read, opened).ok());
        ChangingFile file(std::move(opened), [&] { fixture::write_file(path, pattern(c.after)); });
        for (int kind = 0; kind < 3; ++kind) {
            std::string text;
            std::vector<unsigned char> bytes{'x'};  // replaced, not added to
            veldorin::FileBytes held(reinterpret_cast<const unsigned char*>("old"), 3);
            const int reads_before = file.reads;
            IoResult got = kind == 0   ? read_whole_file(file, text)
                           : kind == 1 ? read_whole_file(file, bytes)
                                       : read_whole_file(file, held);
            ASSERT_TRUE(got.ok()) << got.reason();
            EXPECT_EQ(got.value(), c.after);
            if (kind == 0) {
                EXPECT_EQ(text, pattern(c.after));
                EXPECT_EQ(file.reads, c.reads);
            } else if (kind == 1) {
                EXPECT_EQ(std::string(bytes.begin(), bytes.end()), pattern(c.after));
            } else {
                EXPECT_EQ(std::string(held.begin(), held.end()), pattern(c.after));
                // The file after the first size is asked: read as it was sized, in one read when it
                // kept that size, then once more to meet its end.
                if (c.size == c.after) {
                    EXPECT_EQ(file.reads - reads_before, c.size == 0 ? 1 : 2);
                }
            }
        }
    }
}

// The buffer the base is read into: on a page, zeros wherever it grows (never
// what the memory held before), deep copies, and sound across the size at
// which it is taken from the kernel rather than the heap.
TEST(WholeFile, FileBytesHoldOnlyWhatWasPutIntoThem)
{
    const std::string text = pattern(300000);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t size : {std::size_t{1}, std::size_t{5000}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        veldorin::FileBytes held(bytes, size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(held.data()) % 4096, 0u);
        // Cut, then grown back past its room: the bytes cut are zeros now.
        held.resize(size / 2);
        held.resize(size * 3);
        const std::string expected = text.substr(0, size / 2) + std::string(size * 3 - size / 2, '\0');
        EXPECT_EQ(std::string(held.begin(), held.end()), expected);
        veldorin::FileBytes copy = held;
        held.append(bytes, 10);
        EXPECT_EQ(std::string(copy.begin(), copy.end()), expected);
        EXPECT_EQ(std::string(held.begin(), held.end()), expected + text.substr(0, 10));
        veldorin::FileBytes moved = std::move(held);
        EXPECT_EQ(moved.size(), size * 3 + 10);
        EXPECT_TRUE(held.empty());
    }
}

}  // namespace
