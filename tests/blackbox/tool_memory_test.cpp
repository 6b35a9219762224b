// What the tools keep of a base in memory: the check, the listing without
// texts and the repair of a base whose texts it need not compare read
// MSGTXT.BBS through but do not hold it, so that a base of many megabytes of
// text costs them none of its size.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base_check.h"
#include "board_builder.h"
#include "run_binary.h"

namespace {

// The peak resident memory in KiB of the largest child this test process has
// waited for so far.
long largest_child_kib()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

TEST(ToolMemory, TextsAreHeldOnlyWhereTheyAreShown)
{
    fixture::TempDir dir;
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(2, "General");
    fixture::Message small;
    small.board = 2;
    small.text = "Hello\r";
    board.message(small);
    board.write(dir.path());
    // 65,000 blocks (16 MB, near all that 16-bit block numbers reach) that
    // no header reaches, written a piece at a time: a child's peak counts
    // what this process held when it was forked.
    {
        std::ofstream text(dir / "MSGTXT.BBS", std::ios::binary | std::ios::app);
        const std::string piece(256 * 1000, 'x');
        for (int k = 0; k < 65; ++k)
            text.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
    const long text_kib = static_cast<long>(std::filesystem::file_size(dir / "MSGTXT.BBS") / 1024);
    // A child starts out as large as this process was when it forked it, and
    // its peak counts from there: where this process is large already (as
    // under a sanitizer), the children's own megabytes cannot be seen.
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    if (self.ru_maxrss > text_kib / 2)
        GTEST_SKIP() << "this test process holds " << self.ru_maxrss << " KiB, too much to see a child hold "
                     << text_kib << " KiB";

    // Each run ends as it always did.
    EXPECT_EQ(fixture::run_dump(dir.path(), {"--check"}).exit_status, 0);
    EXPECT_EQ(fixture::run_dump(dir.path(), {}).exit_status, 0);
    EXPECT_EQ(fixture::run_repair(dir.path(), {"--dry-run"}).exit_status, 0);  // nothing to repair
    const long unheld = largest_child_kib();
    const fixture::DumpResult shown = fixture::run_dump(dir.path(), {"--text", "--message", "0"});
    ASSERT_EQ(shown.exit_status, 0);
    EXPECT_NE(shown.output.find("text Hello\n"), std::string::npos);
    const long held = largest_child_kib();
    // The dump that shows a text holds MSGTXT.BBS; none of the others did.
    EXPECT_GT(held - unheld, text_kib / 2) << "unheld peak " << unheld << " KiB, held " << held << " KiB";
}

}  // namespace
