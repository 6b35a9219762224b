// The frame of the base tools: every way a tool's body can end becomes one
// exit status and at most one line on standard error, and the wait for the
// lock of byte 406 gives up after the wait it is given, writing nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <string>

#include "baseview/board_file.h"
#include "board_builder.h"
#include "platform/posix_file_system.h"
#include "run_binary.h"
#include "toolkit/base_access.h"
#include "toolkit/command_line.h"
#include "toolkit/tool_frame.h"

namespace {

namespace fs = std::filesystem;
using veldorin::LockKind;

TEST(ToolFrame, EveryEndIsOneStatusAndAtMostOneLine)
{
    struct Case {
        const char* what;
        std::function<int()> body;
        int status;
        std::string line;
    };
    const Case cases[] = {
        {"a status", [] { return 3; }, 3, ""},
        {"a usage error", []() -> int { veldorin::usage_error("unknown option '-x'"); }, 2,
         "tool: unknown option '-x' (try 'tool --help')\n"},
        {"a file error",
         []() -> int { throw veldorin::Error(veldorin::ErrorKind::file, "MSGIDX.BBS: file is missing"); }, 2,
         "tool: MSGIDX.BBS: file is missing\n"},
        {"a step out of turn", []() -> int { veldorin::fail_internal("transaction: commit() while idle"); }, 70,
         "tool: internal error: transaction: commit() while idle\n"},
        {"no memory", []() -> int { throw std::bad_alloc(); }, 2, "tool: not enough memory\n"},
        {"a fault of the tool", []() -> int { throw std::out_of_range("no position 3"); }, 70,
         "tool: internal error: no position 3\n"},
        {"something not an exception", []() -> int { throw 17; }, 70, "tool: internal error\n"},
    };
    const veldorin::ToolFrame frame("tool");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        int status = frame.run(c.body);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(status, c.status);
    }
}

// Another program's lock on byte 406, as an open file description of its own.
class ForeignLock {
public:
    // Takes the lock without waiting and records the outcome instead of throwing; ask held()
    // before relying on it.
    ForeignLock(const fs::path& file, short type)
    {
        // Opened for reading and writing, because a write lock needs a descriptor open for writing
        // and a read lock one open for reading.
        fd_ = ::open(file.c_str(), O_RDWR);
        // Zeroed as a whole because l_pid must be 0 for an open file description lock.
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = 406;
        lock.l_len = 1;
        // Ordinary fcntl locks never conflict within one process. A lock on an open file
        // description does, which lets this process play the other program.
        held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }
    // Closing the only descriptor of the description releases the lock.
    ~ForeignLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

TEST(LockBase, GivesUpAfterTheWaitItIsGivenAndWritesNothing)
{
    struct Case {
        const char* what;
        short foreign;
        LockKind wanted;
        bool had;
    };
    const Case cases[] = {
        {"a reader beside another reader", F_RDLCK, LockKind::read, true},
        {"a reader while another writes", F_WRLCK, LockKind::read, false},
        {"a writer while another reads", F_RDLCK, LockKind::write, false},
        {"a writer while another writes", F_WRLCK, LockKind::write, false},
    };
    const auto wait = std::chrono::milliseconds(150);
    veldorin::PosixFileSystem files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        fixture::Board().area(1, "General").message({}).write(dir.path());
        const std::map<std::string, std::string> before = fixture::snapshot(dir.path());
        ForeignLock foreign(dir / "MSGINFO.BBS", c.foreign);
        ASSERT_TRUE(foreign.held());

        testing::internal::CaptureStderr();
        const auto started = std::chrono::steady_clock::now();
        bool had = false;
        bool gave_up = false;
        try {
            had = veldorin::lock_base(files, dir.path().string(), c.wanted, "tool", wait) != nullptr;
        } catch (const veldorin::Error& e) {
            gave_up = true;
            EXPECT_STREQ(e.what(), "MSGINFO.BBS: the message base is locked by another program");
        }
        const auto waited = std::chrono::steady_clock::now() - started;
        const std::string note = testing::internal::GetCapturedStderr();

        EXPECT_EQ(had, c.had);
        EXPECT_EQ(gave_up, !c.had);
        if (c.had) {
            EXPECT_EQ(note, "");
            EXPECT_LT(waited, wait);
        } else {
            EXPECT_EQ(note, "tool: MSGINFO.BBS: the message base is locked by another program; waiting up to 150 "
                            "milliseconds\n");
            EXPECT_GE(waited, wait);
            EXPECT_LT(waited, std::chrono::seconds(1));
        }
        EXPECT_EQ(fixture::snapshot(dir.path()), before);
    }
}

}  // namespace
