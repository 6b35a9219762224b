// A message's appends go out one write per file, and an export file is opened
// once for the run: counted on a file system that records each call. The
// handle kept open never writes into a file the path no longer leads to.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "base_check.h"
#include "board_builder.h"
#include "forwarding_file_system.h"
#include "in_process.h"
#include "platform/posix_file_system.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

std::string name_of(const std::string& path) { return fs::path(path).filename().string(); }

// Counts the writes of each file by its name, and the opens to append; with
// `replace_before_second_block`, the export file is moved aside and a new
// one made in its place when the run first looks at its path after opening it.
class CountingFileSystem final : public fixture::ForwardingFileSystem {
public:
    explicit CountingFileSystem(bool replace_before_second_block)
        : ForwardingFileSystem(posix_), replace_(replace_before_second_block)
    {
    }

    std::map<std::string, int> writes;
    int append_opens = 0;

    veldorin::IoResult open(const std::string& path, veldorin::OpenMode mode,
                            std::unique_ptr<veldorin::File>& file) override
    {
        if (mode == veldorin::OpenMode::append)
            ++append_opens;
        return ForwardingFileSystem::open(path, mode, file);
    }
    veldorin::PathStatus status(const std::string& path) override
    {
        if (replace_ && append_opens == 1 && name_of(path) == "OUT.TXT") {
            replace_ = false;
            fs::rename(path, fs::path(path).parent_path() / "MOVED.TXT");
            fixture::write_file(path, std::string());
        }
        return ForwardingFileSystem::status(path);
    }

private:
    class CountingFile final : public fixture::ForwardingFile {
    public:
        CountingFile(std::unique_ptr<veldorin::File> real, std::map<std::string, int>& writes)
            : ForwardingFile(std::move(real)), writes_(writes)
        {
        }
        veldorin::IoResult write(const void* buffer, std::size_t count) override
        {
            ++writes_[name_of(path())];
            return ForwardingFile::write(buffer, count);
        }
        veldorin::IoResult write_at(std::uint64_t offset, const void* buffer, std::size_t count) override
        {
            ++writes_[name_of(path())];
            return ForwardingFile::write_at(offset, buffer, count);
        }

    private:
        std::map<std::string, int>& writes_;
    };

    std::unique_ptr<veldorin::File> wrap(std::unique_ptr<veldorin::File> file) override
    {
        return std::make_unique<CountingFile>(std::move(file), writes);
    }

    veldorin::PosixFileSystem posix_;
    bool replace_;
};

// Three messages to John, each of a text of several transfers' worth of
// blocks, forwarded as netmail and appended to OUT.TXT.
void write_job(const fs::path& dir)
{
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(5, "General");
    for (int i = 0; i < 3; ++i) {
        fixture::Message m;
        m.board = 5;
        m.to = "John Doe";
        m.text = "Message " + std::to_string(i) + "\r" + std::string(40000, static_cast<char>('a' + i)) + "\r";
        board.message(m);
    }
    board.write(dir);
    fixture::write_file(dir / "S.SCR", std::string("NAME John Doe, NODE 2:310/7 FILE OUT.TXT\n"
                                                   "FROMBOARD #5, NODE FILE\n"));
}

TEST(GatheredWrites, TheMessagesAppendsAndMarksGoOutTogetherAndTheExportFileIsOpenedOnce)
{
    fixture::TempDir reference;
    write_job(reference.path());
    ASSERT_EQ(fixture::run_in_process(reference.path()).level, 1);

    fixture::TempDir dir;
    write_job(dir.path());
    CountingFileSystem counting(false);
    fixture::InProcessRun run = fixture::run_in_process(dir.path(), counting);
    ASSERT_EQ(run.level, 1) << run.console;
    EXPECT_EQ(fixture::snapshot(dir.path()), fixture::snapshot(reference.path()));
    fixture::expect_base_consistent(dir.path());
    // The three texts of 160 blocks each in one write, the three new
    // records of each file in one, and the originals' headers and addressee
    // records, which lie side by side, rewritten in place in one; each
    // message's export block in one; the export file opened once.
    EXPECT_EQ(counting.writes["MSGTXT.BBS"], 1);
    EXPECT_EQ(counting.writes["MSGHDR.BBS"], 1 + 1);
    EXPECT_EQ(counting.writes["MSGTOIDX.BBS"], 1 + 1);
    EXPECT_EQ(counting.writes["OUT.TXT"], 3);
    EXPECT_EQ(counting.append_opens, 1);
}

TEST(GatheredWrites, AnExportFileReplacedDuringTheRunIsOpenedAgainAndTheOldOneWrittenNoMore)
{
    fixture::TempDir reference;
    write_job(reference.path());
    ASSERT_EQ(fixture::run_in_process(reference.path()).level, 1);
    const std::string whole = fixture::snapshot(reference.path()).at("OUT.TXT");

    fixture::TempDir dir;
    write_job(dir.path());
    CountingFileSystem replacing(true);
    fixture::InProcessRun run = fixture::run_in_process(dir.path(), replacing);
    ASSERT_EQ(run.level, 1) << run.console;
    fixture::expect_base_consistent(dir.path());
    // The first block went to the file moved away, the others to the new
    // file at the path.
    const std::map<std::string, std::string> after = fixture::snapshot(dir.path());
    const std::string& moved = after.at("MOVED.TXT");
    const std::string& out = after.at("OUT.TXT");
    EXPECT_FALSE(moved.empty());
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(moved + out, whole);
    EXPECT_EQ(replacing.append_opens, 2);
}

// Looks at the three record files before every call of the run: outside
// the writes of addressee and index records, which follow the headers'
// write at once, they hold as many records as each other, as programs that
// read the base without its lock insist.
class InStepWatcher final : public fixture::ForwardingFileSystem {
public:
    explicit InStepWatcher(fs::path dir) : ForwardingFileSystem(posix_), dir_(std::move(dir)) {}

    int calls_out_of_step = 0;
    int calls = 0;

    void look(const std::string& call, const std::string& path)
    {
        const std::string name = name_of(path);
        if (call == "write" && (name == "MSGTOIDX.BBS" || name == "MSGIDX.BBS"))
            return;
        ++calls;
        const auto records = [&](const char* file, std::uintmax_t size) {
            std::error_code error;
            const std::uintmax_t bytes = fs::file_size(dir_ / file, error);
            return error ? std::uintmax_t{0} : bytes / size;
        };
        const std::uintmax_t index = records("MSGIDX.BBS", 3);
        if (records("MSGHDR.BBS", 187) != index || records("MSGTOIDX.BBS", 36) != index)
            ++calls_out_of_step;
    }

    veldorin::IoResult open(const std::string& path, veldorin::OpenMode mode,
                            std::unique_ptr<veldorin::File>& file) override
    {
        look("open", path);
        return ForwardingFileSystem::open(path, mode, file);
    }
    veldorin::PathStatus status(const std::string& path) override
    {
        look("status", path);
        return ForwardingFileSystem::status(path);
    }

private:
    class Watched final : public fixture::ForwardingFile {
    public:
        Watched(std::unique_ptr<veldorin::File> real, InStepWatcher& owner)
            : ForwardingFile(std::move(real)), owner_(owner)
        {
        }
        veldorin::IoResult write(const void* buffer, std::size_t count) override
        {
            owner_.look("write", path());
            return ForwardingFile::write(buffer, count);
        }
        veldorin::IoResult write_at(std::uint64_t offset, const void* buffer, std::size_t count) override
        {
            owner_.look("write", path());
            return ForwardingFile::write_at(offset, buffer, count);
        }
        veldorin::IoResult sync() override
        {
            owner_.look("sync", path());
            return ForwardingFile::sync();
        }

    private:
        InStepWatcher& owner_;
    };

    std::unique_ptr<veldorin::File> wrap(std::unique_ptr<veldorin::File> file) override
    {
        return std::make_unique<Watched>(std::move(file), *this);
    }

    veldorin::PosixFileSystem posix_;
    fs::path dir_;
};

TEST(GatheredWrites, TheThreeRecordFilesGrowTogether)
{
    fixture::TempDir dir;
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(5, "General").area(6, "Copies");
    for (int i = 0; i < 12; ++i) {
        fixture::Message m;
        m.board = 5;
        m.to = i % 2 == 0 ? "John Doe" : "Anna Berger";
        m.text = "Message " + std::to_string(i) + "\r";
        board.message(m);
    }
    board.write(dir.path());
    fixture::write_file(dir / "S.SCR", std::string("NAME John Doe, NODE 2:310/7 BOARD #6, DELETE\n"
                                                   "NAME Anna Berger, NODE 2:310/8, KEEP\n"
                                                   "FROMBOARD #5, NODE BOARD\n"));
    InStepWatcher watcher(dir.path());
    fixture::InProcessRun run = fixture::run_in_process(dir.path(), watcher);
    ASSERT_EQ(run.level, 1) << run.console;
    fixture::expect_base_consistent(dir.path());
    EXPECT_EQ(fixture::read_base(dir.path()).index.size(), 12u + 18u);
    EXPECT_GT(watcher.calls, 20);
    EXPECT_EQ(watcher.calls_out_of_step, 0);
}

}  // namespace
