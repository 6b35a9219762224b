// The journal's bytes cut short or damaged at every point: only sealed
// batches count, so a journal is read as all of a batch or none of it.
#include <gtest/gtest.h>

#include <string>

#include "journal/journal_format.h"

namespace {

using namespace veldorin;

std::string two_batches(std::uint64_t salt, std::size_t& first_batch_end)
{
    std::string bytes = encode_journal_header(salt);
    append_file_record(bytes, salt, 0, "MSGHDR.BBS", 1870);
    append_file_record(bytes, salt, 1, "EXPORT/JOHN.TXT", 77);
    const unsigned char old[] = {1, 2, 3, 4, 5};
    append_old_bytes_record(bytes, salt, 0, 187, old, sizeof old);
    append_seal_record(bytes, salt);
    first_batch_end = bytes.size();
    const unsigned char more[] = {9, 8};
    append_old_bytes_record(bytes, salt, 1, 10, more, sizeof more);
    append_seal_record(bytes, salt);
    return bytes;
}

TEST(JournalFormat, ABatchCountsWholeOrNotAtAll)
{
    std::size_t first_end = 0;
    const std::string bytes = two_batches(0x1234, first_end);
    DecodedJournal whole = decode_journal(bytes);
    ASSERT_TRUE(whole.valid && whole.sealed && !whole.torn);
    ASSERT_EQ(whole.contents.files.size(), 2u);
    EXPECT_EQ(whole.contents.files[1].path, "EXPORT/JOHN.TXT");
    EXPECT_EQ(whole.contents.files[0].size, 1870u);
    ASSERT_EQ(whole.contents.old_bytes.size(), 2u);
    EXPECT_EQ(whole.contents.old_bytes[0].offset, 187u);
    EXPECT_EQ(whole.contents.old_bytes[1].bytes, (std::vector<unsigned char>{9, 8}));

    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        DecodedJournal read = decode_journal(bytes.substr(0, cut));
        if (cut < first_end) {
            EXPECT_FALSE(read.sealed);
            EXPECT_TRUE(read.contents.files.empty() && read.contents.old_bytes.empty());
        } else {
            EXPECT_TRUE(read.sealed);
            EXPECT_EQ(read.contents.old_bytes.size(), 1u);
            EXPECT_EQ(read.torn, cut > first_end);
        }
    }
}

TEST(JournalFormat, DamagedBytesOrAnotherSaltEndTheJournalThere)
{
    std::size_t first_end = 0;
    const std::string bytes = two_batches(0x1234, first_end);
    for (std::size_t at = 16; at < bytes.size(); ++at) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        DecodedJournal read = decode_journal(damaged);
        SCOPED_TRACE("byte " + std::to_string(at));
        EXPECT_TRUE(read.torn);
        EXPECT_EQ(read.contents.old_bytes.size(), at < first_end ? 0u : 1u);
    }
    // Records of a journal with another salt never pass for this one's.
    std::size_t other_end = 0;
    std::string other = two_batches(0x9999, other_end);
    std::string mixed = bytes.substr(0, first_end) + other.substr(first_end);
    DecodedJournal read = decode_journal(mixed);
    EXPECT_TRUE(read.torn);
    EXPECT_EQ(read.contents.old_bytes.size(), 1u);
    EXPECT_FALSE(decode_journal("not a journal at all").valid);
}

}  // namespace
