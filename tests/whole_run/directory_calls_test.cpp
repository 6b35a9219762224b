// What a run asks of its directories, counted on a file system that records
// each call: the board directory listed once, however many lookups need its
// listing, and the files a script's FILE items make synced into their
// directory once, before the journal names them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "base_check.h"
#include "board_builder.h"
#include "forwarding_file_system.h"
#include "in_process.h"
#include "platform/posix_file_system.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

class DirectoryCounting final : public fixture::ForwardingFileSystem {
public:
    DirectoryCounting() : ForwardingFileSystem(posix_) {}

    std::map<std::string, int> listings;
    int syncs_before_journal = 0;

    veldorin::IoResult list_directory(const std::string& directory, const NameVisitor& each) override
    {
        ++listings[directory.empty() ? "." : directory];
        return ForwardingFileSystem::list_directory(directory, each);
    }
    veldorin::IoResult create(const std::string& path, std::unique_ptr<veldorin::File>& file,
                              veldorin::Sharing sharing) override
    {
        if (fs::path(path).filename() == "VELDORIN.JNL")
            journal_made_ = true;
        return ForwardingFileSystem::create(path, file, sharing);
    }
    veldorin::IoResult sync_directory(const std::string& directory) override
    {
        if (!journal_made_)
            ++syncs_before_journal;
        return ForwardingFileSystem::sync_directory(directory);
    }

private:
    veldorin::PosixFileSystem posix_;
    bool journal_made_ = false;
};

// Messages to three names, each with a FILE item of its own that does not
// exist yet; no export queue and no journal stand in the directory, so that
// both their lookups need its listing.
void write_job(const fs::path& dir)
{
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(5, "General");
    const char* const people[] = {"Anna Berger", "John Doe", "Maria Schulz"};
    for (const char* person : people) {
        fixture::Message m;
        m.board = 5;
        m.to = person;
        m.text = std::string("Hello ") + person + "\r";
        board.message(m);
    }
    board.write(dir);
    fixture::write_file(dir / "S.SCR", std::string("NAME Anna Berger, NODE 2:310/7 FILE ANNA.TXT\n"
                                                   "NAME John Doe, NODE 2:310/8 FILE JOHN.TXT\n"
                                                   "NAME Maria Schulz, NODE 2:310/9 FILE MARIA.TXT\n"
                                                   "FROMBOARD #5, NODE FILE\n"));
}

TEST(DirectoryCalls, TheBoardIsListedOnceAndTheFilesMadeSyncedOnceBeforeTheJournal)
{
    fixture::TempDir reference;
    write_job(reference.path());
    ASSERT_EQ(fixture::run_in_process(reference.path()).level, 1);

    fixture::TempDir dir;
    write_job(dir.path());
    ASSERT_FALSE(fs::exists(dir / "NETMAIL.BBS"));
    DirectoryCounting counting;
    fixture::InProcessRun run = fixture::run_in_process(dir.path(), counting);
    ASSERT_EQ(run.level, 1) << run.console;
    EXPECT_EQ(fixture::snapshot(dir.path()), fixture::snapshot(reference.path()));
    fixture::expect_base_consistent(dir.path());
    EXPECT_EQ(counting.listings["."], 1);
    EXPECT_EQ(counting.syncs_before_journal, 1);
}

}  // namespace
