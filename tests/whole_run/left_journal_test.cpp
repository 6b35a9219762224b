// What the inspector and the repair make of a journal that a run cut short
// left behind, and of another program's lock: veldorin-dump --check reports
// the journal, veldorin-repair rolls it back (a dry run shows the same and
// writes nothing), and both wait for a lock another program holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base_check.h"
#include "board_builder.h"
#include "faulty_file_system.h"
#include "in_process.h"
#include "interrupted_run.h"
#include "journal/journal.h"
#include "platform/posix_file_system.h"
#include "representative_job.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

TEST(LeftJournal, CheckReportsItAndRepairRollsItBack)
{
    fixture::TempDir original;
    fixture::write_representative_job(original.path());
    const std::map<std::string, std::string> before = fixture::snapshot(original.path());
    long k = fixture::call_inside_the_transaction();
    ASSERT_GT(k, 0);

    fixture::TempDir dir;
    fixture::write_representative_job(dir.path());
    fixture::kill_run_at(dir.path(), k);
    ASSERT_TRUE(fs::exists(dir / "VELDORIN.JNL"));

    fixture::DumpResult check = fixture::run_dump(dir.path(), {"--check"});
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_NE(check.output.find("problem: VELDORIN.JNL is left by a run, repair or pack that was cut short; the next "
                                "run of veldorin, veldorin-repair or veldorin-pack rolls it back\n"),
              std::string::npos)
        << check.output;

    const std::map<std::string, std::string> killed = fixture::snapshot(dir.path());
    fixture::DumpResult dry = fixture::run_repair(dir.path(), {"--dry-run"});
    EXPECT_EQ(dry.exit_status, 1) << dry.output << dry.errors;
    EXPECT_EQ(fixture::snapshot(dir.path()), killed) << "a dry run wrote";
    EXPECT_EQ(dry.output.rfind("change: VELDORIN.JNL: the run it records as cut short rolled back (", 0), 0u)
        << dry.output;

    fixture::DumpResult repair = fixture::run_repair(dir.path(), {});
    EXPECT_EQ(repair.exit_status, 1) << repair.output << repair.errors;
    // The same lines but the summary's words.
    EXPECT_EQ(repair.output.substr(0, repair.output.find("summary:")), dry.output.substr(0, dry.output.find("summary:")));
    EXPECT_FALSE(fs::exists(dir / "VELDORIN.JNL"));
    fixture::expect_base_consistent(dir.path());
    std::map<std::string, std::string> after = fixture::snapshot(dir.path());
    after.erase("ANNA.TXT");
    std::map<std::string, std::string> start = before;
    start.erase("ANNA.TXT");
    EXPECT_EQ(after, start);
}

// The base of the repair tests' kind, needing a repair of its own: four
// messages, the last two beyond the index.
void write_unindexed_tail(const fs::path& dir)
{
    fixture::Board board;
    board.area(1, "Netmail").area(2, "General");
    for (const char* to : {"John Doe", "Maria Schulz", "Anna Berger", "Peter Kowalski"}) {
        fixture::Message m;
        m.board = 2;
        m.to = to;
        board.message(m);
    }
    // The complete base goes to disk first; the two files written further down then replace its
    // index and its counts.
    board.write(dir);
    // A second board with the same areas but only the first two messages supplies an index and an
    // info file that agree with each other, while the headers on disk still number four.
    fixture::Board indexed;
    indexed.area(1, "Netmail").area(2, "General");
    for (int i = 0; i < 2; ++i)
        indexed.message(board.messages()[static_cast<std::size_t>(i)]);
    fixture::write_file(dir / "MSGIDX.BBS", indexed.index_bytes());
    fixture::write_file(dir / "MSGINFO.BBS", indexed.info_bytes());
}

// A run cut short after it journaled MSGIDX.BBS and MSGHDR.BBS and changed
// both: an index record overwritten, headers appended.
void leave_sealed_journal(const fs::path& dir)
{
    veldorin::PosixFileSystem real;
    // Both files are read before anything changes: the journal needs the old index bytes, and the
    // new contents are made by altering these copies.
    std::vector<unsigned char> index = fixture::read_file(dir / "MSGIDX.BBS");
    std::vector<unsigned char> headers = fixture::read_file(dir / "MSGHDR.BBS");
    veldorin::Journal journal(real, dir.string());
    std::unique_ptr<veldorin::File> index_file, header_file;
    ASSERT_TRUE(real.open((dir / "MSGIDX.BBS").string(), veldorin::OpenMode::read, index_file).ok());
    ASSERT_TRUE(real.open((dir / "MSGHDR.BBS").string(), veldorin::OpenMode::read, header_file).ok());
    // The order of the two calls numbers the files: MSGIDX.BBS becomes file 0, which the call that
    // keeps old bytes refers to, and MSGHDR.BBS file 1.
    ASSERT_TRUE(journal.add_file("MSGIDX.BBS", veldorin::FileRole::msgidx, *index_file).ok());
    ASSERT_TRUE(journal.add_file("MSGHDR.BBS", veldorin::FileRole::msghdr, *header_file).ok());
    // File 0, offset 0, 3 bytes: the first index record as it was. This has to come before the
    // vector is altered below, or the journal would hold the new bytes as the old ones.
    journal.keep_old_bytes(0, 0, index.data(), 3);
    ASSERT_TRUE(journal.begin().ok());
    // The journal is given up without being finished, so VELDORIN.JNL stays in the directory for
    // the repair to find.
    journal.abandon();
    // Both altered bytes, 0 and 2, lie within the 3 bytes the journal has kept, so the rollback
    // can restore them.
    index[0] = 0x7F;
    index[2] = 9;
    fixture::write_file(dir / "MSGIDX.BBS", index);
    // Two headers of 187 bytes, 374 bytes in all, are added at the end. No old bytes are kept for
    // this file because none are overwritten; undoing the change means cutting it back to its
    // former length.
    headers.resize(headers.size() + 187 * 2, 0x5A);
    fixture::write_file(dir / "MSGHDR.BBS", headers);
}

// The dry run has to work out the repair of a base as it would be after the rollback, without
// having rolled anything back on disk. Comparing its lines with those of the real repair, run next
// on the same directory, shows that it does.
TEST(LeftJournal, ADryRunPrintsWhatTheRepairPrintsAndWritesNothing)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> leave;
        std::string first_line;
    };
    const Case cases[] = {
        {"a journal of changes made to a base that needs a repair of its own",
         [](const fs::path& d) {
             // The base must exist before the journal is left, since the second helper reads
             // MSGIDX.BBS and MSGHDR.BBS from it. After the rollback the two unindexed messages
             // still need a repair.
             write_unindexed_tail(d);
             leave_sealed_journal(d);
         },
         "change: VELDORIN.JNL: the run it records as cut short rolled back (2 files)\n"},
        {"a journal of changes made to a consistent base",
         [](const fs::path& d) {
             fixture::write_representative_job(d);
             leave_sealed_journal(d);
         },
         "change: VELDORIN.JNL: the run it records as cut short rolled back (2 files)\n"},
        {"a journal cut short before its first seal",
         [](const fs::path& d) {
             write_unindexed_tail(d);
             // Six bytes and nothing after them: there is no record of old contents, so the repair
             // removes the file and has nothing to roll back.
             fixture::write_file(d / "VELDORIN.JNL", std::string("VLDRJN"));
         },
         "change: VELDORIN.JNL: left before anything was changed, removed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        c.leave(dir.path());
        const std::map<std::string, std::string> left = fixture::snapshot(dir.path());
        fixture::DumpResult dry = fixture::run_repair(dir.path(), {"--dry-run"});
        EXPECT_EQ(fixture::snapshot(dir.path()), left) << "a dry run wrote";
        fixture::DumpResult repair = fixture::run_repair(dir.path(), {});
        EXPECT_EQ(repair.output.rfind(c.first_line, 0), 0u) << repair.output;
        // The two runs are compared with each other and not with a fixed status, as the cases
        // differ in what is to be repaired.
        EXPECT_EQ(dry.exit_status, repair.exit_status);
        EXPECT_EQ(dry.errors, repair.errors);
        const std::size_t dry_summary = dry.output.find("summary: ");
        const std::size_t summary = repair.output.find("summary: ");
        // Only the text before the summary has to agree, since the summary of a dry run is worded
        // differently. If the word were missing, the whole output would be compared.
        EXPECT_EQ(dry.output.substr(0, dry_summary), repair.output.substr(0, summary));
        // The search starts at the summary, so the words must stand in it or after it; with no
        // summary found, the search fails too.
        EXPECT_NE(dry.output.find("(dry run, nothing written)", dry_summary), std::string::npos) << dry.output;
        EXPECT_FALSE(fs::exists(dir / "VELDORIN.JNL"));
        fixture::expect_base_consistent(dir.path());
    }
}

TEST(LeftJournal, TheInspectorAndTheRepairWaitForAnotherProgramsLock)
{
    fixture::TempDir dir;
    fixture::write_representative_job(dir.path());
    // A write lock needs a descriptor that is open for writing, hence O_RDWR although nothing is
    // written.
    int fd = ::open((dir / "MSGINFO.BBS").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Such a lock belongs to the whole process: it does not hold up its own process, and closing
    // any descriptor of the file there drops it. While it is held, this process must not open and
    // close MSGINFO.BBS elsewhere.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 406;
    lock.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
    // Closing the descriptor is what releases the lock, some 300 milliseconds after the thread
    // starts.
    std::thread release([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::close(fd);
    });
    auto started = std::chrono::steady_clock::now();
    fixture::DumpResult check = fixture::run_dump(dir.path(), {"--check"});
    auto waited = std::chrono::steady_clock::now() - started;
    release.join();
    EXPECT_EQ(check.exit_status, 0) << check.output;
    // The clock starts a little after the thread does, so the wait measured can fall short of 300
    // milliseconds; 250 leaves room for that.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_NE(check.errors.find("locked by another program; waiting up to 60 seconds"), std::string::npos);

    // The first thread has been joined, so its close is done before the descriptor variable is
    // used again. The lock description is unchanged and serves a second time.
    fd = ::open((dir / "MSGINFO.BBS").c_str(), O_RDWR);
    ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
    std::thread release_again([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::close(fd);
    });
    started = std::chrono::steady_clock::now();
    fixture::DumpResult repair = fixture::run_repair(dir.path(), {});
    waited = std::chrono::steady_clock::now() - started;
    release_again.join();
    // Status 0 stands for a base with nothing to repair, so the wait alone does not count as a
    // problem.
    EXPECT_EQ(repair.exit_status, 0) << repair.output << repair.errors;
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_NE(repair.errors.find("locked by another program; waiting up to 60 seconds"), std::string::npos);
}

}  // namespace
