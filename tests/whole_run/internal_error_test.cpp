// A fault of the program itself (an exception that nothing expects) in the
// middle of a run: the run ends as an internal error with a status of its
// own, after the same undo, write-back and commit as any failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "base_check.h"
#include "board_builder.h"
#include "forwarding_file_system.h"
#include "in_process.h"
#include "platform/posix_file_system.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

// The system's file system, but the look at the export file before its
// second message's block throws, as a fault deep in the program would: once
// the file is open to append, the next status of its path is that look.
class ThrowingSecondAppend final : public fixture::ForwardingFileSystem {
public:
    ThrowingSecondAppend() : ForwardingFileSystem(posix_) {}

    veldorin::IoResult open(const std::string& path, veldorin::OpenMode mode,
                            std::unique_ptr<veldorin::File>& file) override
    {
        if (mode == veldorin::OpenMode::append)
            ++appends_;
        return ForwardingFileSystem::open(path, mode, file);
    }
    veldorin::PathStatus status(const std::string& path) override
    {
        if (appends_ == 1 && path.ends_with("OUT.TXT"))
            throw std::runtime_error("a fault nobody expected");
        return ForwardingFileSystem::status(path);
    }

private:
    veldorin::PosixFileSystem posix_;
    int appends_ = 0;
};

void write_job(const fs::path& dir)
{
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(5, "General");
    for (int i = 0; i < 3; ++i) {
        fixture::Message m;
        m.board = 5;
        m.text = "Message " + std::to_string(i) + "\r";
        board.message(m);
    }
    board.write(dir);
    fixture::write_file(dir / "S.SCR", std::string("NAME John Doe, NODE 2:310/7 FILE OUT.TXT\n"
                                                   "FROMBOARD #5, NODE FILE\n"));
}

TEST(InternalError, EndsWithItsOwnStatusAfterPuttingTheBaseRight)
{
    fixture::TempDir finished;
    write_job(finished.path());
    veldorin::PosixFileSystem posix;
    ASSERT_EQ(fixture::run_in_process(finished.path(), posix).level, 1);

    fixture::TempDir dir;
    write_job(dir.path());
    ThrowingSecondAppend throwing;
    fixture::InProcessRun run = fixture::run_in_process(dir.path(), throwing);
    EXPECT_EQ(run.level, 70);
    const std::string masked = fixture::mask_stamps(run.console);
    const std::string tail = fixture::failure_lines("Internal error!", 70);
    ASSERT_GE(masked.size(), tail.size());
    EXPECT_EQ(masked.substr(masked.size() - tail.size()), tail) << masked;
    EXPECT_EQ(masked.find("Not enough memory!"), std::string::npos);
    EXPECT_EQ(run.notices, "veldorin: internal error: a fault nobody expected\n");
    // The first message went through and is kept; the second was taken back.
    fixture::expect_base_consistent(dir.path());
    EXPECT_FALSE(fs::exists(dir / "VELDORIN.JNL"));
    fixture::Base base = fixture::read_base(dir.path());
    EXPECT_EQ(base.index.size(), 4u);
    EXPECT_EQ(base.index[0].msg_number, -1);
    EXPECT_EQ(base.index[1].msg_number, 2);
    // A second run finishes the job as one run does.
    EXPECT_EQ(fixture::run_in_process(dir.path(), posix).level, 1);
    EXPECT_EQ(fixture::snapshot(dir.path()), fixture::snapshot(finished.path()));
}

}  // namespace
