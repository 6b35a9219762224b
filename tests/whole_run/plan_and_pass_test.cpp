// The journal's plan and the board pass both ask the one selection rule; were
// they ever to disagree, the pass would rewrite a record whose old bytes the
// journal's first batch does not hold. Random boards and scripts, run whole:
// every run that forwards writes its journal in one transfer, and never adds
// to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "board_builder.h"
#include "forwarding_file_system.h"
#include "in_process.h"
#include "platform/posix_file_system.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

// The system's file system, counting the transfers into the journal.
class JournalWrites final : public fixture::ForwardingFileSystem {
public:
    JournalWrites() : ForwardingFileSystem(posix_) {}
    int writes = 0;

private:
    class Counted final : public fixture::ForwardingFile {
    public:
        Counted(std::unique_ptr<veldorin::File> real, int& writes) : ForwardingFile(std::move(real)), writes_(writes) {}
        veldorin::IoResult write(const void* buffer, std::size_t count) override
        {
            ++writes_;
            return real_->write(buffer, count);
        }
        veldorin::IoResult write_at(std::uint64_t offset, const void* buffer, std::size_t count) override
        {
            ++writes_;
            return real_->write_at(offset, buffer, count);
        }

    private:
        int& writes_;
    };

    std::unique_ptr<veldorin::File> wrap(std::unique_ptr<veldorin::File> file) override
    {
        if (fs::path(file->path()).filename() != "VELDORIN.JNL")
            return file;
        return std::make_unique<Counted>(std::move(file), writes);
    }

    veldorin::PosixFileSystem posix_;
};

// A random board and script: a few boards, addressees written in several
// ways, marked and deleted messages, groups on both sides, names repeated,
// every combination of ways, KEEP and DELETE.
void random_job(const fs::path& dir, std::mt19937& random)
{
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* const people[] = {"John Doe", "  john   DOE", "Maria Schulz", "Anna Berger", "Peter Pan",
                                  "Nobody",   "JOHN DOE "};
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail");
    for (int b = 2; b <= 5; ++b)
        board.area(b, "Area " + std::to_string(b));
    const int messages = 1 + pick(40);
    for (int i = 0; i < messages; ++i) {
        fixture::Message m;
        m.board = static_cast<std::uint8_t>(1 + pick(5));
        m.to = people[pick(7)];
        m.text = "Text " + std::to_string(i) + "\r";
        if (pick(8) == 0)
            m.msg_attr = 0x80;
        if (pick(10) == 0)
            m.index_number = -1;
        board.message(m);
    }
    board.write(dir);

    auto groups = [&] {
        std::string out;
        for (int g = pick(3); g > 0; --g)
            out += " @" + std::to_string(1 + pick(4));
        return out;
    };
    std::string script = "DISPLAYLOG NO\n";
    const char* const names[] = {"John Doe", "Maria Schulz", "Anna Berger", "Peter Pan"};
    const char* const ways[] = {"NODE 2:310/7", "BOARD #4", "FILE OUT.TXT", "NODE 2:310/9 FILE OUT.TXT",
                                "BOARD #5 FILE OTHER.TXT", "NODE 2:310/8 BOARD #2 FILE OUT.TXT"};
    const char* const disposals[] = {"", ", KEEP", ", DELETE"};
    for (int n = 1 + pick(6); n > 0; --n)
        script += std::string("NAME ") + names[pick(4)] + groups() + ", " + ways[pick(6)] + disposals[pick(3)] + "\n";
    const char* const modes[] = {"NODE", "BOARD", "FILE", "NODE FILE", "BOARD FILE", "NODE BOARD FILE"};
    for (int e = 1 + pick(6); e > 0; --e)
        script += "FROMBOARD #" + std::to_string(1 + pick(5)) + groups() + ", " + modes[pick(6)] + "\n";
    if (pick(2) == 0)
        script += "KEEPORIGINAL YES\n";
    fixture::write_file(dir / "S.SCR", script);
}

TEST(PlanAndPass, ThePlanHoldsEveryRecordRandomRunsRewrite)
{
    std::mt19937 random(20261225);
    int journaled = 0;
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        fixture::TempDir dir;
        random_job(dir.path(), random);
        JournalWrites files;
        fixture::InProcessRun run = fixture::run_in_process(dir.path(), files);
        ASSERT_TRUE(run.level == 0 || run.level == 1) << run.console << fixture::read_text_file(dir / "S.SCR");
        // The first batch, written in one transfer, held all the pass needed.
        EXPECT_LE(files.writes, 1) << fixture::read_text_file(dir / "S.SCR");
        // A run that forwarded something was protected.
        if (run.level == 1) {
            EXPECT_EQ(files.writes, 1) << fixture::read_text_file(dir / "S.SCR");
        }
        journaled += files.writes;
    }
    EXPECT_GT(journaled, 100);
}

}  // namespace
