// The base as the tools read it: MSGTXT.BBS held whole, or read through and
// only its size kept, with every read of it failing alike either way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "baseview/base_image.h"
#include "board_builder.h"
#include "faulty_file_system.h"
#include "platform/error.h"
#include "platform/posix_file_system.h"
#include "run_binary.h"

namespace {

void write_board(const std::filesystem::path& dir)
{
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(2, "General");
    for (int i = 0; i < 3; ++i) {
        fixture::Message m;
        m.board = 2;
        m.text = std::string(300 + 400 * i, 'x') + "\r";
        board.message(m);
    }
    board.write(dir);
}

TEST(BaseImage, TextReadThroughUnheldIsSizedAndFailsAsAHeldOne)
{
    fixture::TempDir dir;
    write_board(dir.path());
    veldorin::PosixFileSystem real;
    const veldorin::BaseImage held = veldorin::read_base_image(real, dir.path().string(), true);
    const veldorin::BaseImage unheld = veldorin::read_base_image(real, dir.path().string(), false);
    ASSERT_GT(held.text_blocks(), 0u);
    EXPECT_EQ(unheld.text_file.size(), held.text_file.size());
    EXPECT_EQ(unheld.text_blocks(), held.text_blocks());
    EXPECT_EQ(unheld.text_file.record(0, veldorin::MSGTXT_BLOCK_SIZE), nullptr);
    EXPECT_EQ(std::string(unheld.header_file.record(0, 1), unheld.header_file.record(0, 1) + unheld.header_file.size()),
              std::string(held.header_file.record(0, 1), held.header_file.record(0, 1) + held.header_file.size()));

    // Each read of MSGTXT.BBS failing in turn: the same error, held or not.
    for (bool hold : {true, false}) {
        SCOPED_TRACE(hold ? "held" : "unheld");
        std::vector<std::string> errors;
        for (long at = 1;; ++at) {
            fixture::FaultPlan plan;
            plan.fail_at = at;
            fixture::FaultyFileSystem faulty(real, plan);
            try {
                (void)veldorin::read_base_image(faulty, dir.path().string(), hold);
            } catch (const veldorin::Error& error) {
                if (plan.failed_operation == "read" && plan.failed_path.ends_with("MSGTXT.BBS"))
                    errors.push_back(error.text());
            }
            if (plan.failed_operation.empty())
                break;
        }
        ASSERT_FALSE(errors.empty());
        for (const std::string& error : errors)
            EXPECT_EQ(error, "MSGTXT.BBS: read error: Input/output error");
    }
}

}  // namespace
