// The record store of MSGHDR.BBS and MSGTOIDX.BBS: what it reads from the
// file and when, and that what it hands out is always what the file holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "msgbase/record_store.h"
#include "platform/file_system.h"

namespace {

using veldorin::File;
using veldorin::IoResult;
using veldorin::RecordStore;

constexpr std::size_t SIZE = 4;  // small records, so that a run's bytes are easy to check

// A file in memory that counts its positioned reads and can refuse writes.
class CountingFile final : public File {
public:
    explicit CountingFile(std::size_t records) : File("RECORDS.BBS")
    {
        for (std::size_t r = 0; r < records; ++r)
            put(r, static_cast<unsigned char>(r));
    }
    void put(std::size_t record, unsigned char value)
    {
        if (bytes.size() < (record + 1) * SIZE)
            bytes.resize((record + 1) * SIZE);
        std::fill_n(bytes.begin() + static_cast<long>(record * SIZE), SIZE, value);
    }

    std::vector<unsigned char> bytes;
    int reads = 0;
    bool refuse_writes = false;

    IoResult read_at(std::uint64_t offset, void* buffer, std::size_t count) override
    {
        ++reads;
        std::size_t have =
            offset >= bytes.size() ? 0 : std::min(count, static_cast<std::size_t>(bytes.size() - offset));
        std::memcpy(buffer, bytes.data() + offset, have);
        return have == count ? IoResult::done(count) : IoResult::short_count(have);
    }
    IoResult write_at(std::uint64_t offset, const void* buffer, std::size_t count) override
    {
        if (refuse_writes)
            return IoResult::failure(EIO);
        if (bytes.size() < offset + count)
            bytes.resize(offset + count);
        std::memcpy(bytes.data() + offset, buffer, count);
        return IoResult::done(count);
    }
    IoResult read(void*, std::size_t) override { return IoResult::failure(EINVAL); }
    IoResult write(const void*, std::size_t) override { return IoResult::failure(EINVAL); }
    IoResult seek(std::uint64_t) override { return IoResult::failure(EINVAL); }
    IoResult seek_end() override { return IoResult::done(bytes.size()); }
    IoResult tell() override { return IoResult::failure(EINVAL); }
    IoResult truncate(std::uint64_t size) override
    {
        bytes.resize(size);
        return IoResult::done(size);
    }
    IoResult sync() override { return IoResult::done(); }
    IoResult try_lock_whole(veldorin::LockKind) override { return IoResult::done(); }
    IoResult try_lock(veldorin::LockKind, std::uint64_t, std::uint64_t) override { return IoResult::done(); }
    IoResult close() override { return IoResult::done(); }
    bool is_open() const override { return true; }
    veldorin::FileFacts facts() const override { return {}; }
};

// The first byte of the record the store hands out at `position`, or -1
// when it hands out none.
// The store's reads of `file`.
RecordStore::ReadAt reads_of(File& file)
{
    return [&file](std::uint64_t offset, void* buffer, std::size_t count) { return file.read_at(offset, buffer, count); };
}

// A rewrite of the record at `position` as the message base makes it: the
// file written, then the store told.
IoResult rewrite(RecordStore& store, File& file, std::size_t position, const unsigned char* record)
{
    IoResult written = file.write_at(static_cast<std::uint64_t>(position) * SIZE, record, SIZE);
    store.written(position, record, written.ok());
    return written;
}

int value_at(RecordStore& store, File& file, std::size_t position)
{
    unsigned char record[SIZE];
    return store.read(reads_of(file), position, record).ok() ? record[0] : -1;
}

constexpr std::size_t RUN = RecordStore::RUN_RECORDS;

TEST(RecordStore, ReadsARunAtATimeAndKeepsOnlyWhatItIsAskedToKeep)
{
    CountingFile file(3 * RUN);
    RecordStore store(SIZE, false);
    store.reset(3 * RUN);
    EXPECT_EQ(value_at(store, file, 5), 5);
    EXPECT_EQ(value_at(store, file, RUN - 1), static_cast<int>((RUN - 1) & 0xFF));
    EXPECT_EQ(file.reads, 1) << "one transfer for the first run";
    store.keep(5);
    EXPECT_EQ(value_at(store, file, RUN + 1), 1);
    EXPECT_EQ(file.reads, 2);
    // The kept record outlives its window; the others are read again.
    EXPECT_EQ(value_at(store, file, 5), 5);
    EXPECT_EQ(file.reads, 2);
    EXPECT_EQ(value_at(store, file, 6), 6);
    EXPECT_EQ(file.reads, 3);
}

TEST(RecordStore, KeepsEveryRecordReadWhenAskedTo)
{
    CountingFile file(2 * RUN);
    RecordStore store(SIZE, true);
    store.reset(2 * RUN);
    EXPECT_EQ(value_at(store, file, 3), 3);
    EXPECT_EQ(value_at(store, file, RUN + 3), 3);
    EXPECT_EQ(value_at(store, file, 3), 3);
    EXPECT_EQ(file.reads, 2);
}

// A run that reads few records, or keeps none, must not pay for a full
// base's window and table of kept slots at the load.
TEST(RecordStore, TakesMemoryOnlyAsItIsUsed)
{
    constexpr std::size_t RECORDS = 9999;
    CountingFile file(RECORDS);
    RecordStore store(SIZE, false);
    store.reset(RECORDS);
    EXPECT_EQ(store.bytes_held(), 0u) << "nothing before the first read";
    EXPECT_EQ(value_at(store, file, 7), 7);
    EXPECT_EQ(store.bytes_held(), RUN * SIZE) << "one window, and no table while nothing is kept";
    store.keep(7);
    EXPECT_GE(store.bytes_held(), RUN * SIZE + RECORDS * 2 + SIZE);
    store.reset(RECORDS);
    EXPECT_EQ(value_at(store, file, 7), 7);

    RecordStore small(SIZE, false);
    CountingFile short_file(3);
    small.reset(3);
    EXPECT_EQ(value_at(small, short_file, 2), 2);
    EXPECT_EQ(small.bytes_held(), 3 * SIZE) << "a short file's window is its size";
}

TEST(RecordStore, AFileThatEndsBeforeARecordGivesAShortRead)
{
    CountingFile file(10);
    file.bytes.resize(7 * SIZE + 2);  // record 7 in part
    RecordStore store(SIZE, false);
    store.reset(10);
    EXPECT_EQ(value_at(store, file, 6), 6);
    unsigned char record[SIZE];
    IoResult part = store.read(reads_of(file), 7, record);
    EXPECT_EQ(part.status(), veldorin::IoStatus::short_count);
    EXPECT_EQ(value_at(store, file, 9), -1);
}

TEST(RecordStore, WhatItHandsOutIsWhatTheFileHoldsAfterEveryKindOfWrite)
{
    CountingFile file(2 * RUN);
    RecordStore store(SIZE, false);
    store.reset(2 * RUN);
    ASSERT_EQ(value_at(store, file, 2), 2);
    store.keep(2);
    unsigned char record[SIZE] = {0xA0, 0xA0, 0xA0, 0xA0};

    // Through the store: the kept copy and the window follow.
    ASSERT_TRUE(rewrite(store, file, 2, record).ok());
    record[0] = 0xA1;
    ASSERT_TRUE(rewrite(store, file, 3, record).ok());
    EXPECT_EQ(value_at(store, file, 2), 0xA0);
    EXPECT_EQ(value_at(store, file, 3), 0xA1);

    // A failed write may have changed anything of the record: read again.
    file.refuse_writes = true;
    record[0] = 0xA2;
    EXPECT_FALSE(rewrite(store, file, 2, record).ok());
    file.put(2, 0x77);  // what the disk holds after it
    file.refuse_writes = false;
    EXPECT_EQ(value_at(store, file, 2), 0x77);

    // Written past the store and announced.
    ASSERT_EQ(value_at(store, file, 4), 4);
    file.put(4, 0x55);
    store.forget(4 * SIZE + 1, 1);
    EXPECT_EQ(value_at(store, file, 4), 0x55);
}

TEST(RecordStore, PlainAccessReadsEveryRecordFromTheFile)
{
    CountingFile file(RUN);
    RecordStore store(SIZE, true, true);
    store.reset(RUN);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(value_at(store, file, 9), 9);
    file.put(9, 0x42);
    EXPECT_EQ(value_at(store, file, 9), 0x42);
    EXPECT_EQ(file.reads, 4);
}

}  // namespace
