// Old bytes the caller holds, written into the journal in pieces straight
// from its memory: a file rewritten and cut from any offset comes back
// whole, from the rollback in the same run and from the journal on disk
// alike, and a later batch's bytes are put back before the held ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "board_builder.h"
#include "journal/journal.h"
#include "platform/posix_file_system.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using veldorin::FileRole;

// More than a few pieces of the journal's own size, and not a multiple of it.
std::string old_text()
{
    std::string text;
    for (std::size_t i = 0; text.size() < 900 * 1024 + 77; ++i)
        text += "block " + std::to_string(i) + ";";
    return text;
}

struct Rewritten {
    fixture::TempDir dir;
    veldorin::PosixFileSystem posix;
    std::unique_ptr<veldorin::File> file;
    const std::string old = old_text();
    std::unique_ptr<veldorin::Journal> journal;

    // MSGTXT.BBS journaled from `from` on, held, then rewritten from there
    // and cut well short of its old end.
    explicit Rewritten(std::size_t from)
    {
        fixture::write_file(dir / "MSGTXT.BBS", old);
        EXPECT_TRUE(posix.open((dir / "MSGTXT.BBS").string(), veldorin::OpenMode::update, file).ok());
        journal = std::make_unique<veldorin::Journal>(posix, dir.path().string());
        EXPECT_TRUE(journal->add_file("MSGTXT.BBS", FileRole::msgtxt, *file).ok());
        journal->keep_old_bytes_held(0, from, reinterpret_cast<const unsigned char*>(old.data()) + from,
                                     old.size() - from);
        // Protected only once its batch is on disk.
        EXPECT_FALSE(journal->covers(0, from, old.size() - from));
        EXPECT_TRUE(journal->begin().ok());
        EXPECT_TRUE(journal->covers(0, from, old.size() - from));
        const std::string fresh(300 * 1024, 'N');
        EXPECT_TRUE(file->write_at(from, fresh.data(), fresh.size()).ok());
        EXPECT_TRUE(file->truncate(from + fresh.size()).ok());
    }
};

TEST(JournalHeld, HeldBytesComeBackInThisRunAndFromTheJournalOnDisk)
{
    for (std::size_t from : {std::size_t{0}, std::size_t{4096 * 3 + 5}}) {
        SCOPED_TRACE("held from " + std::to_string(from));
        {
            Rewritten in_run(from);
            // Written through, not copied into a batch: the journal is as
            // large as what it holds.
            EXPECT_GT(fs::file_size(in_run.dir / "VELDORIN.JNL"), in_run.old.size() - from);
            EXPECT_EQ(in_run.journal->roll_back(), veldorin::StepFailures{});
            EXPECT_EQ(fixture::read_text_file(in_run.dir / "MSGTXT.BBS"), in_run.old);
            ASSERT_TRUE(in_run.journal->finish().ok());
        }
        Rewritten cut_short(from);
        cut_short.journal->abandon();
        const veldorin::JournalRecovery recovery =
            veldorin::recover_journal(cut_short.posix, cut_short.dir.path().string());
        EXPECT_EQ(recovery.judgement.verdict, veldorin::JournalJudgement::Verdict::applies)
            << recovery.judgement.reason;
        EXPECT_EQ(recovery.failures, veldorin::StepFailures{});
        EXPECT_EQ(fixture::read_text_file(cut_short.dir / "MSGTXT.BBS"), cut_short.old);
        EXPECT_FALSE(fs::exists(cut_short.dir / "VELDORIN.JNL"));
    }
}

TEST(JournalHeld, ALaterBatchGoesBackBeforeTheHeldBytes)
{
    Rewritten rewritten(0);
    // A range the held bytes cover, changed twice: its later batch holds the
    // first change, which must not survive the rollback.
    const std::string between(100, 'B');
    ASSERT_TRUE(rewritten.file->write_at(50, between.data(), between.size()).ok());
    ASSERT_TRUE(rewritten.journal
                    ->add_old_bytes(0, 50, reinterpret_cast<const unsigned char*>(between.data()), between.size())
                    .ok());
    ASSERT_TRUE(rewritten.file->write_at(50, std::string(100, 'C').data(), 100).ok());
    EXPECT_EQ(rewritten.journal->roll_back(), veldorin::StepFailures{});
    EXPECT_EQ(fixture::read_text_file(rewritten.dir / "MSGTXT.BBS"), rewritten.old);
    ASSERT_TRUE(rewritten.journal->finish().ok());
}

}  // namespace
