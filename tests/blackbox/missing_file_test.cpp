// A board file that is not there under any case is said in one wording by
// every program that reads it: the file's full path, and the directory in
// which it was looked for in any case; the exit status is each program's
// own for a file that cannot be used.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "pack_board.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;

TEST(MissingFile, EveryProgramSaysItAlike)
{
    struct Program {
        const char* name;
        // Runs the program on the board in `root`/board: veldorin and the
        // preview in the board directory, the tools from `root` with the
        // directory named on the command line.
        std::function<fixture::RunResult(const fs::path& root)> run;
        int status;
        bool reads_config;
    };
    const Program programs[] = {
        {"veldorin", [](const fs::path& root) { return fixture::run_veldorin(root / "board", {"RUN.SCR"}); }, 3, true},
        {"veldorin-preview", [](const fs::path& root) { return fixture::run_preview(root / "board", {"RUN.SCR"}); }, 3,
         true},
        {"veldorin-dump", [](const fs::path& root) { return fixture::run_dump(root, {"board"}); }, 2, true},
        {"veldorin-dump", [](const fs::path& root) { return fixture::run_dump(root, {"--check", "board"}); }, 2,
         false},
        {"veldorin-repair", [](const fs::path& root) { return fixture::run_repair(root, {"board"}); }, 2, false},
        {"veldorin-repair", [](const fs::path& root) { return fixture::run_repair(root, {"--dry-run", "board"}); }, 2,
         false},
        {"veldorin-pack", [](const fs::path& root) { return fixture::run_pack(root, {"board"}); }, 2, false},
    };
    const char* const files[] = {"CONFIG.BBS", "MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"};
    for (const Program& program : programs)
        for (const char* file : files) {
            if (std::string(file) == "CONFIG.BBS" && !program.reads_config)
                continue;
            SCOPED_TRACE(std::string(program.name) + " without " + file);
            fixture::TempDir root;
            const fs::path board_dir = root / "board";
            fs::create_directory(board_dir);
            fixture::Board board = standard_board();
            board.message(message_to("John Doe"));
            board.write(board_dir);
            fixture::write_file(board_dir / "RUN.SCR", "NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n");
            // Another name of another case is no stand-in.
            fs::rename(board_dir / file, board_dir / (std::string(file) + ".OLD"));
            const auto before = fixture::snapshot(board_dir);
            fixture::RunResult result = program.run(root.path());
            EXPECT_EQ(result.exit_status, program.status) << result.output << result.errors;
            const std::string dir = fs::canonical(board_dir).string();
            EXPECT_EQ(result.errors, std::string(program.name) + ": " + dir + "/" + file +
                                         ": file is missing (looked for " + file + " in any case in " + dir + ")\n");
            EXPECT_EQ(fixture::snapshot(board_dir), before);
        }
}

}  // namespace
