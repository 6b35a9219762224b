// After a failure that concerns a file, one line on standard error gives the
// file's absolute path and the reason, while the console texts stay exactly
// as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine_fixture.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;

// One way to make a run fail, with what the run must then report. The rows need either a damaged
// directory or a script that is wrong by itself, and the write failure also needs a size limit.
struct Case {
    const char* what;
    // When empty, the loop below runs the shared script in its place.
    std::string script;
    // Changes the board directory before the run; `dir` is its absolute path.
    std::function<void(const fs::path& dir)> damage;
    // Expected exit status: in this table 3 for a failure with a file of the base and 4 for one
    // with the script or a FILE item in it.
    int level;
    std::string console_text;
    // The line expected on standard error, with DIR for the directory.
    std::string diagnostic;
    // Largest file size in bytes during the run; 0 sets no limit.
    rlim_t size_limit = 0;
};

// Fills in the placeholder, so "DIR/A in DIR" with "/tmp/x" becomes "/tmp/x/A in /tmp/x". The
// match is case-sensitive and leaves the word "directory" in the reasons alone.
std::string with_directory(std::string text, const std::string& dir)
{
    // The search goes on behind the inserted path. Starting again at the same place would never
    // end if the path itself contained DIR.
    for (std::size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at + dir.size()))
        text.replace(at, 3, dir);
    return text;
}

TEST(Diagnostics, EachFailureThatConcernsAFileNamesItsPathAndTheReason)
{
    const std::string script = "NAME John Doe, NODE 2:310/7 FILE JOHN.TXT\nFROMBOARD #5, NODE FILE\n";
    const auto none = [](const fs::path&) {};
    const Case cases[] = {
        {"no CONFIG.BBS", script, [](const fs::path& d) { fs::remove(d / "CONFIG.BBS"); }, 3,
         "Can't open file <CONFIG.BBS>!", "DIR/CONFIG.BBS: file is missing (looked for CONFIG.BBS in any case in DIR)"},
        {"CONFIG.BBS cut short", script, [](const fs::path& d) { fs::resize_file(d / "CONFIG.BBS", 9000); }, 3,
         "Error when reading from file <CONFIG.BBS>!", "DIR/CONFIG.BBS: is 9000 bytes, needs 9711"},
        {"CONFIG.BBS of one byte", script, [](const fs::path& d) { fs::resize_file(d / "CONFIG.BBS", 1); }, 3,
         "Error when reading from file <CONFIG.BBS>!", "DIR/CONFIG.BBS: is 1 byte, needs 9711"},
        {"no script", "", [](const fs::path& d) { fs::remove(d / "RUN.SCR"); }, 4,
         "Can't open script file <RUN.SCR>!", "DIR/RUN.SCR: No such file or directory"},
        {"a FILE item in a missing directory", "NAME John Doe, FILE NOWHERE\\X.TXT\nFROMBOARD #5, FILE\n", none, 4,
         "Error in script file, line 1 -> command NAME: invalid filename!", "DIR/NOWHERE/X.TXT: no such directory"},
        {"a read-only FILE item", "NAME John Doe, FILE RO.TXT\nFROMBOARD #5, FILE\n",
         [](const fs::path& d) {
             fixture::write_file(d / "RO.TXT", std::string());
             fs::permissions(d / "RO.TXT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         4, "Error in script file, line 1 -> command NAME: invalid filename!", "DIR/RO.TXT: read-only file"},
        {"a FILE item from a drive's root", "NAME John Doe, FILE C:\\VELDORIN-NO-SUCH\\MAIL.TXT\nFROMBOARD #5, FILE\n",
         none, 4, "Error in script file, line 1 -> command NAME: invalid filename!",
         "/VELDORIN-NO-SUCH/MAIL.TXT: no such directory (C:\\VELDORIN-NO-SUCH\\MAIL.TXT is a DOS path that maps to "
         "/VELDORIN-NO-SUCH/MAIL.TXT)"},
        {"a FILE item naming a base file", "NAME John Doe, FILE msghdr.bbs\nFROMBOARD #5, FILE\n", none, 4,
         "Error in script file, line 1 -> command NAME: invalid filename!",
         "DIR/MSGHDR.BBS: is CONFIG.BBS, a message base file, the script or a file the programs keep beside the "
         "base (the journal, a journal set aside, the lock file, the export queues, LASTREAD.BBS), which no FILE "
         "item may name"},
        {"no MSGHDR.BBS", script, [](const fs::path& d) { fs::remove(d / "MSGHDR.BBS"); }, 3,
         "Can't open file <MSGHDR.BBS>!", "DIR/MSGHDR.BBS: file is missing (looked for MSGHDR.BBS in any case in DIR)"},
        {"a directory as MSGTXT.BBS", script,
         [](const fs::path& d) {
             fs::remove(d / "MSGTXT.BBS");
             fs::create_directory(d / "MSGTXT.BBS");
         },
         3, "Can't open file <MSGTXT.BBS>!", "DIR/MSGTXT.BBS: Is a directory"},
        {"MSGINFO.BBS cut short", script, [](const fs::path& d) { fs::resize_file(d / "MSGINFO.BBS", 300); }, 3,
         "Error when reading from file <MSGINFO.BBS>!", "DIR/MSGINFO.BBS: is 300 bytes, needs 406"},
        {"MSGTXT.BBS of a part block", script,
         [](const fs::path& d) { fs::resize_file(d / "MSGTXT.BBS", fs::file_size(d / "MSGTXT.BBS") + 10); }, 3,
         "file <MSGTXT.BBS> has an invalid size!", "DIR/MSGTXT.BBS: is 522 bytes, not a whole number of 256-byte blocks"},
        {"MSGTOIDX.BBS out of step", script,
         [](const fs::path& d) { fs::resize_file(d / "MSGTOIDX.BBS", 36); }, 3,
         "File <MSGTOIDX.BBS> is out of step with <MSGIDX.BBS>!",
         "DIR/MSGTOIDX.BBS: is 36 bytes, needs 72 for the 2 records of MSGIDX.BBS; veldorin-repair brings the base "
         "back in step"},
        // MSGTXT.BBS padded with blocks no message uses, so that the journal
        // fits below the limit while the netmail's text does not.
        {"a write beyond a file-size limit", script,
         [](const fs::path& d) { fs::resize_file(d / "MSGTXT.BBS", 4096); }, 3,
         "Error when writing to file <MSGTXT.BBS>!", "DIR/MSGTXT.BBS: File too large", 4200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir temp;
        fixture::Board board = standard_board();
        board.message(message_to("John Doe"));
        board.message(message_to("Someone Else"));
        prepare(temp, board, c.script.empty() ? script : c.script);
        const fs::path dir = fs::canonical(temp.path());
        c.damage(dir);
        fixture::RunResult result;
        {
            std::optional<FileSizeLimit> limit;
            if (c.size_limit > 0)
                limit.emplace(c.size_limit);
            result = run(temp);
        }
        EXPECT_EQ(result.exit_status, c.level);
        // The console text is the one it always was.
        EXPECT_NE(fixture::mask_stamps(result.output).find("\n" + c.console_text + "\n\nProgram terminated"),
                  std::string::npos)
            << result.output;
        EXPECT_NE(result.errors.find("veldorin: " + with_directory(c.diagnostic, dir.string()) + "\n"),
                  std::string::npos)
            << result.errors;
    }
}

}  // namespace
