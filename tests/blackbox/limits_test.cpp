// Limits a sysop's machine sets: a file-size limit (ulimit -f) at many sizes,
// and FIFOs where the run expects its files. The run must end by itself,
// promptly, with the text of the step that failed, and leave the base
// consistent; a second run without the limit finishes the job exactly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "emulator.h"
#include "engine_fixture.h"
#include "representative_job.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;

// Maps each regular file directly in `dir` to its whole contents. Comparing two such maps with ==
// therefore fails on a missing file, an extra one or a single differing byte; subdirectories are
// not looked into.
std::map<std::string, std::string> files_of(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = fixture::read_text_file(entry.path());
    return files;
}

TEST(FileSizeLimitTest, TheJobEndsCleanlyUnderEveryLimit)
{
    fixture::TempDir reference;
    fixture::write_representative_job(reference.path());
    ASSERT_EQ(fixture::run_veldorin(reference.path(), {"S.SCR"}).exit_status, 1);
    const std::map<std::string, std::string> finished = files_of(reference.path());
    std::size_t largest = 0;
    for (const auto& [name, bytes] : finished)
        largest = std::max(largest, bytes.size());

    int ended_early = 0;
    // The sweep is bounded by the largest finished file: if that had 1000 bytes, the limits would
    // run 200, 350, ... 1550, so small ones cut the job short and the last ones lie above every
    // finished file.
    for (std::size_t limit = 200; limit <= largest + 600; limit += 150) {
        SCOPED_TRACE("file-size limit " + std::to_string(limit));
        fixture::TempDir dir;
        fixture::write_representative_job(dir.path());
        fixture::RunResult result;
        {
            // Lives only in this block, so that the limit does not outlast the first run and reach
            // the second one below.
            FileSizeLimit limited(limit);
            result = fixture::run_veldorin(dir.path(), {"S.SCR"});
        }
        if (result.exit_status == 1) {
            EXPECT_EQ(files_of(dir.path()), finished);
            continue;
        }
        ++ended_early;
        EXPECT_EQ(result.exit_status, 3) << result.output;
        std::string masked = fixture::mask_stamps(result.output);
        // Takes the last line that starts with "Error": with its preceding newline at 10 and the
        // next newline at 40, the text is the 29 characters from 11 to 39.
        std::size_t last = masked.rfind("\nError");
        ASSERT_NE(last, std::string::npos) << masked;
        std::string text = masked.substr(last + 1, masked.find('\n', last + 1) - last - 1);
        EXPECT_TRUE(text.rfind("Error when writing to file <", 0) == 0 ||
                    text.rfind("Error writing to ASCII file <", 0) == 0)
            << text;
        fixture::expect_base_consistent(dir.path());
        EXPECT_FALSE(fs::exists(dir / "VELDORIN.JNL")) << result.errors;

        fixture::RunResult second = fixture::run_veldorin(dir.path(), {"S.SCR"});
        // Status 0 is a run that found nothing left to forward, which is right if the limited run
        // failed only after its last message.
        EXPECT_TRUE(second.exit_status == 0 || second.exit_status == 1) << second.output;
        EXPECT_EQ(files_of(dir.path()), finished);
        if (HasFailure())
            break;
    }
    // Keeps the test from passing when hardly any limit interrupted the job.
    EXPECT_GT(ended_early, 5);
}

TEST(Fifos, AFifoInPlaceOfAFileCountsAsOneThatCannotBeOpened)
{
    struct Case {
        const char* file;
        std::string text;
        int level;
    };
    const Case cases[] = {
        {"CONFIG.BBS", "Can't open file <CONFIG.BBS>!", 3},
        {"S.SCR", "Can't open script file <S.SCR>!", 4},
        {"SHARED.TXT", "Error in script file, line 2 -> command NAME: invalid filename!", 4},
        {"MSGINFO.BBS", "Can't open file <MSGINFO.BBS>!", 3},
        {"MSGIDX.BBS", "Can't open file <MSGIDX.BBS>!", 3},
        {"MSGHDR.BBS", "Can't open file <MSGHDR.BBS>!", 3},
        {"MSGTOIDX.BBS", "Can't open file <MSGTOIDX.BBS>!", 3},
        {"MSGTXT.BBS", "Can't open file <MSGTXT.BBS>!", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fixture::TempDir dir;
        fixture::write_representative_job(dir.path());
        fs::remove(dir / c.file);
        ASSERT_EQ(::mkfifo((dir / c.file).c_str(), 0644), 0);
        // coreutils' timeout ends a run that would hang, with status 124.
        std::vector<std::string> arguments{"10"};
        for (const std::string& word : fixture::command_for(VELDORIN_BINARY_FOR_TESTS))
            arguments.push_back(word);
        arguments.push_back("S.SCR");
        fixture::RunResult result = fixture::run_program_at("/usr/bin/timeout", dir.path(), arguments);
        EXPECT_EQ(result.exit_status, c.level) << result.output;
        EXPECT_NE(fixture::mask_stamps(result.output).find("\n" + c.text + "\n"), std::string::npos) << result.output;
    }
}

}  // namespace
