// The preview's words for what a run changed: records, blocks and entries
// where the file is one the board software knows, bytes elsewhere, names as
// a sysop finds the files; and the run's notes under the preview's name,
// however the stream hands them over.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board_builder.h"
#include "platform/overlay_file_system.h"
#include "platform/posix_file_system.h"
#include "preview/file_changes.h"
#include "preview/relabelled_stream.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using veldorin::OverlayChange;
using veldorin::preview::describe_changes;

std::string described(const OverlayChange& change)
{
    veldorin::PosixFileSystem real;
    veldorin::OverlayFileSystem overlay(real);
    std::vector<std::string> lines = describe_changes({change}, real, overlay, "/srv/bbs");
    if (lines.size() == 1)
        return lines.front();
    std::string count = std::to_string(lines.size());
    count += " lines";
    return count;
}

TEST(PreviewWords, EachFileInItsOwnUnits)
{
    struct Case {
        OverlayChange change;
        const char* line;
    };
    const Case cases[] = {
        {{"MSGHDR.BBS", false, false, 374, 561, {{24, 1}, {374, 187}}}, "MSGHDR.BBS: 1 record appended, 1 rewritten"},
        {{"msghdr.bbs", false, false, 1870, 2431, {{24, 1}, {211, 1}, {1700, 1}, {1870, 561}}},
         "msghdr.bbs: 3 records appended, 3 rewritten"},
        // One run of differing bytes across two records counts both.
        {{"MSGTOIDX.BBS", false, false, 72, 72, {{30, 20}}}, "MSGTOIDX.BBS: 2 records rewritten"},
        {{"MSGTXT.BBS", false, false, 512, 4096, {{512, 3584}}}, "MSGTXT.BBS: 14 blocks appended"},
        {{"MSGIDX.BBS", false, false, 30, 21, {}}, "MSGIDX.BBS: 3 records cut off"},
        {{"MSGINFO.BBS", false, false, 406, 406, {{2, 2}, {8, 1}}}, "MSGINFO.BBS: 1 record rewritten"},
        // A base file that is no whole number of records is told in bytes.
        {{"MSGHDR.BBS", false, false, 375, 562, {{24, 1}, {375, 187}}}, "MSGHDR.BBS: 187 bytes appended, 1 changed"},
        // Only the board directory's own files are records.
        {{"EXPORT/MSGHDR.BBS", false, false, 0, 187, {{0, 187}}}, "EXPORT/MSGHDR.BBS: 187 bytes appended"},
        {{"EXPORT/MAIL.TXT", true, false, 0, 3401, {{0, 3401}}}, "EXPORT/MAIL.TXT: 3,401 bytes appended (a new file)"},
        {{"OUT.TXT", true, false, 0, 0, {}}, "OUT.TXT: empty (a new file)"},
        {{"OUT.TXT", false, false, 100, 1, {}}, "OUT.TXT: 99 bytes cut off"},
        {{"OUT.TXT", false, false, 100, 100, {{10, 5}, {50, 1}}}, "OUT.TXT: 6 bytes changed"},
        {{"VELDORIN.LCK", false, true, 20, 0, {}}, "VELDORIN.LCK: removed"},
        // Outside the board directory: the absolute path.
        {{"../OUTSIDE/X.TXT", false, false, 1, 2, {{1, 1}}}, "/srv/OUTSIDE/X.TXT: 1 byte appended"},
        {{"/srv/bbs/export/a.txt", false, false, 1000, 1001000, {{1000, 1000000}}},
         "export/a.txt: 1,000,000 bytes appended"},
        {{"/srv/bbsx/A.TXT", false, false, 1, 2, {{1, 1}}}, "/srv/bbsx/A.TXT: 1 byte appended"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(described(c.change), c.line);
}

// The export queues list header positions, two bytes each: their entries
// are counted as added and removed, whatever order they stand in. Made
// through the overlay, as a run would make them.
TEST(PreviewWords, TheExportQueuesInEntries)
{
    auto bytes = [](std::initializer_list<int> values) {
        std::string out;
        for (int v : values)
            out += static_cast<char>(v);
        return out;
    };
    struct Case {
        const char* what;
        std::optional<std::string> before;  // none: no such file
        std::optional<std::string> after;   // written through the overlay; none: removed
        const char* words;
    };
    const Case cases[] = {
        {"a new queue", std::nullopt, bytes({5, 0, 9, 0}), "2 entries added (a new file)"},
        {"added to", bytes({1, 0}), bytes({1, 0, 7, 0}), "1 entry added"},
        {"one left, one joined", bytes({1, 0, 2, 0}), bytes({2, 0, 3, 0}), "1 entry added, 1 removed"},
        {"emptied", bytes({1, 0}), "", "1 entry removed"},
        {"removed", bytes({1, 0}), std::nullopt, "removed"},
        {"an odd byte cut off", bytes({1, 0, 2}), bytes({1, 0}), "1 byte cut off"},
        {"reordered", bytes({1, 0, 2, 0}), bytes({2, 0, 1, 0}), "2 bytes changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        const fs::path board = fs::canonical(dir.path());
        const std::string queue = (board / "NETMAIL.BBS").string();
        if (c.before)
            fixture::write_file(queue, *c.before);
        veldorin::PosixFileSystem real;
        veldorin::OverlayFileSystem overlay(real);
        std::unique_ptr<veldorin::File> file;
        if (!c.after) {
            ASSERT_TRUE(overlay.remove(queue).ok());
        } else {
            ASSERT_TRUE((c.before ? overlay.open(queue, veldorin::OpenMode::update, file)
                                  : overlay.create(queue, file, veldorin::Sharing::as_umask_allows))
                            .ok());
            ASSERT_TRUE(file->truncate(0).ok());
            ASSERT_TRUE(file->write_at(0, c.after->data(), c.after->size()).ok());
        }
        EXPECT_EQ(describe_changes(overlay.changes(), real, overlay, board.string()),
                  std::vector<std::string>{std::string("NETMAIL.BBS: ") + c.words});
    }
}

TEST(PreviewWords, AFileRemovedWhoseBytesANewOneHoldsWasRenamed)
{
    fixture::TempDir dir;
    const fs::path board = fs::canonical(dir.path());
    fixture::write_file(board / "VELDORIN.JNL", std::string("journal bytes"));
    fixture::write_file(board / "OTHER.TXT", std::string("other bytes!!"));
    veldorin::PosixFileSystem real;
    veldorin::OverlayFileSystem overlay(real);
    ASSERT_TRUE(overlay.rename((board / "VELDORIN.JNL").string(), (board / "VELDORIN.J01").string()).ok());
    // Of the same size, but other bytes: a file removed and one made.
    ASSERT_TRUE(overlay.remove((board / "OTHER.TXT").string()).ok());
    std::unique_ptr<veldorin::File> made;
    ASSERT_TRUE(overlay.create((board / "NEW.TXT").string(), made, veldorin::Sharing::as_umask_allows).ok());
    ASSERT_TRUE(made->write("new bytes!!!!", 13).ok());
    EXPECT_EQ(describe_changes(overlay.changes(), real, overlay, board.string()),
              (std::vector<std::string>{
                  "NEW.TXT: 13 bytes appended (a new file)",
                  "OTHER.TXT: removed",
                  "VELDORIN.J01: 13 bytes (a new file, VELDORIN.JNL renamed)",
                  "VELDORIN.JNL: removed, renamed VELDORIN.J01",
              }));
}

TEST(PreviewNotices, TheRunsNameBecomesThePreviewsAtEachLineStartHoweverTheBytesCome)
{
    std::FILE* target = std::tmpfile();
    ASSERT_NE(target, nullptr);
    std::FILE* stream = veldorin::preview::open_relabelled(target, "veldorin: ", "veldorin-preview: ");
    ASSERT_NE(stream, nullptr);
    const char* const pieces[] = {"veldorin: one\nveld", "orin: two\n", "veldorin", "X: not ours\n", "\n",
                                  "a veldorin: in the line\n", "v", "e", "ldorin: ", "three", "\nveldo"};
    for (const char* piece : pieces)
        std::fputs(piece, stream);
    std::fclose(stream);
    std::rewind(target);
    std::string passed;
    for (int c; (c = std::fgetc(target)) != EOF;)
        passed += static_cast<char>(c);
    std::fclose(target);
    EXPECT_EQ(passed,
              "veldorin-preview: one\nveldorin-preview: two\nveldorinX: not ours\n\na veldorin: in the line\n"
              "veldorin-preview: three\nveldo");
}

}  // namespace
