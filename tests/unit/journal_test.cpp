// The journal's bytes cut short or damaged at every point: only sealed
// batches count, so a journal is read as all of a batch or none of it, and a
// journal damaged after it was sealed is told from one cut short while it
// was written.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "board_builder.h"
#include "journal/journal.h"
#include "journal/journal_format.h"
#include "platform/posix_file_system.h"
#include "run_binary.h"

namespace {

using namespace veldorin;

JournalContents::FileEntry file_entry(const std::string& path, FileRole role, std::uint64_t size)
{
    JournalContents::FileEntry file;
    file.path = path;
    file.role = role;
    file.size = size;
    file.device = 0x801;
    file.inode = 4711 + size;
    file.tail_length = 17;
    file.tail_checksum = 0xABCDEF;
    return file;
}

struct TwoBatches {
    std::string bytes;
    std::size_t first_end = 0;   // where the first batch's seal ends
    std::size_t last_seal = 0;   // where the second batch's seal begins
};

TwoBatches two_batches(std::uint64_t salt)
{
    TwoBatches journal;
    std::string& bytes = journal.bytes;
    bytes = encode_journal_header(salt, 0x802, 99);
    append_file_record(bytes, salt, 0, file_entry("MSGHDR.BBS", FileRole::msghdr, 1870));
    append_file_record(bytes, salt, 1, file_entry("/home/bbs/EXPORT/JOHN.TXT", FileRole::export_file, 77));
    const unsigned char old[] = {1, 2, 3, 4, 5};
    append_old_bytes_record(bytes, salt, 0, 187, old, sizeof old);
    append_seal_record(bytes, salt);
    journal.first_end = bytes.size();
    const unsigned char more[] = {9, 8};
    append_old_bytes_record(bytes, salt, 1, 10, more, sizeof more);
    journal.last_seal = bytes.size();
    append_seal_record(bytes, salt);
    return journal;
}

TEST(JournalFormat, EveryFieldReadsBackAsWritten)
{
    const TwoBatches journal = two_batches(0x1234);
    DecodedJournal whole = decode_journal(journal.bytes);
    ASSERT_EQ(whole.form, JournalForm::current);
    ASSERT_TRUE(whole.sealed && !whole.torn && !whole.damaged);
    EXPECT_EQ(whole.contents.directory_device, 0x802u);
    EXPECT_EQ(whole.contents.directory_inode, 99u);
    ASSERT_EQ(whole.contents.files.size(), 2u);
    const JournalContents::FileEntry& file = whole.contents.files[1];
    EXPECT_EQ(file.path, "/home/bbs/EXPORT/JOHN.TXT");
    EXPECT_EQ(file.role, FileRole::export_file);
    EXPECT_EQ(file.size, 77u);
    EXPECT_EQ(file.device, 0x801u);
    EXPECT_EQ(file.inode, 4711u + 77);
    EXPECT_EQ(file.tail_length, 17u);
    EXPECT_EQ(file.tail_checksum, 0xABCDEFu);
    EXPECT_EQ(whole.contents.files[0].role, FileRole::msghdr);
    ASSERT_EQ(whole.contents.old_bytes.size(), 2u);
    EXPECT_EQ(whole.contents.old_bytes[0].offset, 187u);
    const std::span<const unsigned char> kept = whole.contents.old_bytes[1].bytes;
    EXPECT_EQ(std::vector<unsigned char>(kept.begin(), kept.end()), (std::vector<unsigned char>{9, 8}));
}

TEST(JournalFormat, ABatchCountsWholeOrNotAtAll)
{
    const TwoBatches journal = two_batches(0x1234);
    for (std::size_t cut = 0; cut < journal.bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        DecodedJournal read = decode_journal(journal.bytes.substr(0, cut));
        EXPECT_FALSE(read.damaged);
        if (cut < 40) {
            EXPECT_EQ(read.form, JournalForm::current);
            EXPECT_TRUE(read.headless && read.torn && !read.sealed);
        } else if (cut < journal.first_end) {
            EXPECT_FALSE(read.sealed);
            EXPECT_EQ(read.torn, cut > 40);
            EXPECT_TRUE(read.contents.files.empty() && read.contents.old_bytes.empty());
        } else {
            EXPECT_TRUE(read.sealed);
            EXPECT_EQ(read.contents.old_bytes.size(), 1u);
            EXPECT_EQ(read.torn, cut > journal.first_end);
        }
    }
}

TEST(JournalFormat, DamageInASealedBatchIsToldFromABatchCutShort)
{
    const TwoBatches journal = two_batches(0x1234);
    for (std::size_t at = 0; at < journal.bytes.size(); ++at) {
        std::string damaged = journal.bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        DecodedJournal read = decode_journal(damaged);
        SCOPED_TRACE("byte " + std::to_string(at));
        if (at < 8) {
            // The magic: no journal of ours.
            EXPECT_EQ(read.form, JournalForm::not_a_journal);
        } else if (at < 40) {
            // Behind the mark, a header that fails its checksum: a journal
            // of ours, damaged since.
            EXPECT_EQ(read.form, JournalForm::current);
            EXPECT_TRUE(read.damaged);
        } else if (at < journal.last_seal) {
            // A seal stands behind the damage: that batch was sealed.
            EXPECT_TRUE(read.damaged);
            EXPECT_EQ(read.contents.old_bytes.size(), at < journal.first_end ? 0u : 1u);
        } else {
            // The last seal itself: as if its batch had been cut short.
            EXPECT_FALSE(read.damaged);
            EXPECT_TRUE(read.torn);
            EXPECT_EQ(read.contents.old_bytes.size(), 1u);
        }
    }
}

TEST(JournalFormat, RecordsOfAnotherJournalNeverPassForThisOnes)
{
    const TwoBatches mine = two_batches(0x1234);
    const TwoBatches other = two_batches(0x9999);
    DecodedJournal read = decode_journal(mine.bytes.substr(0, mine.first_end) + other.bytes.substr(mine.first_end));
    EXPECT_TRUE(read.torn);
    EXPECT_FALSE(read.damaged);
    EXPECT_EQ(read.contents.old_bytes.size(), 1u);
}

TEST(JournalFormat, WhatIsNoJournalOfThisFormat)
{
    EXPECT_EQ(decode_journal("not a journal at all, though long enough for a header").form,
              JournalForm::not_a_journal);
    // An empty one was cut short right after it was made.
    EXPECT_TRUE(decode_journal("").headless);
    EXPECT_EQ(decode_journal(std::string("VLDRJNL1") + std::string(40, '\0')).form, JournalForm::earlier);
}

// A record that reached the disk whole, checksum and all, still counts only
// when it holds together: a rollback trusts each file it names and each
// range of old bytes. One that does not, with a seal behind it, is damage.
TEST(JournalFormat, AWholeRecordThatDoesNotHoldTogetherCountsAsDamage)
{
    const std::uint64_t salt = 0x1234;
    const unsigned char old[] = {7};
    struct Case {
        const char* what;
        void (*append)(std::string& out, std::uint64_t salt, const unsigned char* old);
        bool holds;
    };
    const Case cases[] = {
        {"the next file", [](std::string& out, std::uint64_t s, const unsigned char*) {
             append_file_record(out, s, 1, file_entry("MSGTXT.BBS", FileRole::msgtxt, 256));
         }, true},
        {"old bytes of a file recorded before", [](std::string& out, std::uint64_t s, const unsigned char* o) {
             append_old_bytes_record(out, s, 0, 3, o, 1);
         }, true},
        {"a file out of turn", [](std::string& out, std::uint64_t s, const unsigned char*) {
             append_file_record(out, s, 2, file_entry("MSGTXT.BBS", FileRole::msgtxt, 256));
         }, false},
        {"a role beyond the last", [](std::string& out, std::uint64_t s, const unsigned char*) {
             append_file_record(out, s, 1, file_entry("X", static_cast<FileRole>(9), 1));
         }, false},
        {"an export file said to be absent", [](std::string& out, std::uint64_t s, const unsigned char*) {
             JournalContents::FileEntry file = file_entry("/tmp/OUT.TXT", FileRole::export_file, 0);
             file.absent = true;
             append_file_record(out, s, 1, file);
         }, false},
        {"old bytes of a file not recorded", [](std::string& out, std::uint64_t s, const unsigned char* o) {
             append_old_bytes_record(out, s, 1, 3, o, 1);
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = encode_journal_header(salt, 0x802, 99);
        append_file_record(bytes, salt, 0, file_entry("MSGHDR.BBS", FileRole::msghdr, 1870));
        append_seal_record(bytes, salt);
        c.append(bytes, salt, old);
        append_seal_record(bytes, salt);
        DecodedJournal read = decode_journal(bytes);
        EXPECT_TRUE(read.sealed);
        EXPECT_EQ(read.damaged, !c.holds);
        EXPECT_FALSE(read.torn);
        const std::size_t records = read.contents.files.size() + read.contents.old_bytes.size();
        EXPECT_EQ(records, c.holds ? 2u : 1u);
    }
}


// The journal of a transaction, on files of its own: what it records, what
// it covers, and that rolling back puts every byte back and is judged to
// belong to the files it was written for.
namespace journal_class {

namespace fs = std::filesystem;

struct Files {
    fixture::TempDir dir;
    veldorin::PosixFileSystem posix;
    std::unique_ptr<veldorin::File> a, b;

    Files()
    {
        fixture::write_file(dir / "MSGHDR.BBS", std::string(400, 'h'));
        fixture::write_file(dir / "OUT.TXT", std::string("export"));
        EXPECT_TRUE(posix.open((dir / "MSGHDR.BBS").string(), veldorin::OpenMode::update, a).ok());
        EXPECT_TRUE(posix.open((dir / "OUT.TXT").string(), veldorin::OpenMode::update, b).ok());
    }
};

TEST(Journal, RecordsWhatItProtectsAndRollsItBack)
{
    Files f;
    veldorin::Journal journal(f.posix, f.dir.path().string());
    ASSERT_TRUE(journal.add_file("MSGHDR.BBS", FileRole::msghdr, *f.a).ok());
    ASSERT_TRUE(journal.add_file((f.dir / "OUT.TXT").string(), FileRole::export_file, *f.b).ok());
    const std::string old(187, 'h');
    journal.keep_old_bytes(0, 187, reinterpret_cast<const unsigned char*>(old.data()), old.size());
    // Protected only once its batch is sealed and synced.
    EXPECT_FALSE(journal.covers(0, 187, 187));
    ASSERT_TRUE(journal.begin().ok());
    EXPECT_TRUE(journal.covers(0, 187, 187));
    EXPECT_FALSE(journal.covers(0, 0, 187));
    EXPECT_TRUE(journal.active() && journal.sealed());
    // Private to its owner, and judged to belong here.
    EXPECT_EQ(fs::status(f.dir / "VELDORIN.JNL").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // The transaction changes both files, and journals a record it missed.
    const std::string more(10, 'h');
    ASSERT_TRUE(journal.add_old_bytes(0, 20, reinterpret_cast<const unsigned char*>(more.data()), more.size()).ok());
    EXPECT_TRUE(journal.covers(0, 20, 10));
    ASSERT_TRUE(f.a->write_at(187, std::string(187, 'X').data(), 187).ok());
    ASSERT_TRUE(f.a->write_at(20, std::string(10, 'Y').data(), 10).ok());
    ASSERT_TRUE(f.a->write_at(400, "appended", 8).ok());
    ASSERT_TRUE(f.b->write_at(6, " more", 5).ok());
    veldorin::JournalJudgement judged = veldorin::judge_journal(f.posix, f.dir.path().string());
    EXPECT_EQ(judged.verdict, veldorin::JournalJudgement::Verdict::applies) << judged.reason;

    EXPECT_EQ(journal.roll_back(), veldorin::StepFailures{});
    EXPECT_EQ(fixture::read_text_file(f.dir / "MSGHDR.BBS"), std::string(400, 'h'));
    EXPECT_EQ(fixture::read_text_file(f.dir / "OUT.TXT"), "export");
    // Once more changes nothing: a rollback cut short is simply done again.
    EXPECT_EQ(journal.roll_back(), veldorin::StepFailures{});
    EXPECT_EQ(fixture::read_text_file(f.dir / "MSGHDR.BBS"), std::string(400, 'h'));
    ASSERT_TRUE(journal.finish().ok());
    EXPECT_FALSE(fs::exists(f.dir / "VELDORIN.JNL"));
}

TEST(Journal, AJournalThatCannotBeMadeLeavesNothingBehind)
{
    Files f;
    fixture::write_file(f.dir / "VELDORIN.JNL", std::string("in the way"));
    veldorin::Journal journal(f.posix, f.dir.path().string());
    ASSERT_TRUE(journal.add_file("MSGHDR.BBS", FileRole::msghdr, *f.a).ok());
    veldorin::IoResult made = journal.begin();
    EXPECT_EQ(made.error(), EEXIST);
    EXPECT_FALSE(journal.active() || journal.sealed() || journal.removal_failed());
    EXPECT_EQ(fixture::read_text_file(f.dir / "VELDORIN.JNL"), "in the way");
    // Abandoned, a journal stays for the next run.
    fs::remove(f.dir / "VELDORIN.JNL");
    veldorin::Journal left(f.posix, f.dir.path().string());
    ASSERT_TRUE(left.add_file("MSGHDR.BBS", FileRole::msghdr, *f.a).ok());
    ASSERT_TRUE(left.begin().ok());
    left.abandon();
    EXPECT_TRUE(fs::exists(f.dir / "VELDORIN.JNL"));
    EXPECT_EQ(veldorin::recover_journal(f.posix, f.dir.path().string()).judgement.verdict,
              veldorin::JournalJudgement::Verdict::applies);
    EXPECT_FALSE(fs::exists(f.dir / "VELDORIN.JNL"));
}

}  // namespace journal_class

}  // namespace
