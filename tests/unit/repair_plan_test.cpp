// The repair plans from MSGTXT.BBS's size alone unless it compares texts or
// cuts the file; a plan that would need the texts without them is refused
// rather than made on blocks it cannot see.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "baseview/base_image.h"
#include "board_builder.h"
#include "platform/error.h"
#include "platform/posix_file_system.h"
#include "repair/plan.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

void grow(const fs::path& file, const std::vector<unsigned char>& tail)
{
    std::vector<unsigned char> bytes = fixture::read_file(file);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    fixture::write_file(file, bytes);
}

TEST(RepairPlan, NeedsTheTextsOnlyWhereItComparesOrCutsThem)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;
        bool reads_text;
    };
    const Case cases[] = {
        {"consistent", [](const fs::path&) {}, false},
        {"counters behind", [](const fs::path& d) {
             std::vector<unsigned char> info = fixture::read_file(d / "MSGINFO.BBS");
             info[4] = 9;  // active_total
             fixture::write_file(d / "MSGINFO.BBS", info);
         }, false},
        {"a header beyond the index", [](const fs::path& d) {
             std::vector<unsigned char> headers = fixture::read_file(d / "MSGHDR.BBS");
             grow(d / "MSGHDR.BBS", std::vector<unsigned char>(headers.end() - 187, headers.end()));
         }, true},
        {"a part header", [](const fs::path& d) { grow(d / "MSGHDR.BBS", std::vector<unsigned char>(50, 1)); }, true},
        {"a part text block", [](const fs::path& d) { grow(d / "MSGTXT.BBS", std::vector<unsigned char>(10, 'y')); },
         true},
    };
    veldorin::PosixFileSystem real;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        fixture::Board board;
        board.netmail_board(1).area(1, "Netmail").area(2, "General");
        for (int i = 0; i < 3; ++i) {
            fixture::Message m;
            m.board = 2;
            m.text = std::string(200 + 300 * i, 'x') + "\r";
            board.message(m);
        }
        board.write(dir.path());
        c.damage(dir.path());
        const veldorin::BaseImage held = veldorin::read_base_image(real, dir.path().string(), true);
        const veldorin::BaseImage unheld = veldorin::read_base_image(real, dir.path().string(), false);
        EXPECT_EQ(veldorin::repair::plan_reads_text(unheld), c.reads_text);
        const veldorin::repair::RepairPlan whole = veldorin::repair::plan_repair(held);
        if (c.reads_text) {
            try {
                (void)veldorin::repair::plan_repair(unheld);
                ADD_FAILURE() << "planned without the texts it needs";
            } catch (const veldorin::Error& error) {
                EXPECT_EQ(error.kind(), veldorin::ErrorKind::internal);
            }
            continue;
        }
        // Without the texts, the same plan line for line.
        EXPECT_EQ(whole.changes.empty(), std::string(c.what) == "consistent");
        const veldorin::repair::RepairPlan sized = veldorin::repair::plan_repair(unheld);
        ASSERT_EQ(sized.changes.size(), whole.changes.size());
        for (std::size_t k = 0; k < whole.changes.size(); ++k)
            EXPECT_EQ(sized.changes[k].line, whole.changes[k].line);
        EXPECT_EQ(sized.damages, whole.damages);
    }
}

}  // namespace
