// veldorin-preview on real board directories, through the built binaries:
// what it prints of a run before the run, that the run then does just that,
// that the board is left byte for byte as it was, its own command line, the
// refusals it shares with the run, and the locks it takes as a reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base_check.h"
#include "board_builder.h"
#include "byte_lock.h"
#include "preview_output.h"
#include "random_board_job.h"
#include "run_binary.h"

#ifndef MAKE_EXAMPLE_BOARD
#error "MAKE_EXAMPLE_BOARD must name the example board generator"
#endif

namespace {

namespace fs = std::filesystem;
using fixture::mask_stamps;

const std::string NOTHING_CHANGES = "-- Preview: nothing was written; a run now would change no file.\n";
const std::string FILES_CHANGE = "-- Preview: nothing was written; a run now would change these files:\n";

void make_example(const fs::path& dir)
{
    fixture::RunResult made = fixture::run_program_at(MAKE_EXAMPLE_BOARD, dir, {dir.string()});
    ASSERT_EQ(made.exit_status, 0) << made.errors;
}

// The run's notes for the sysop as the preview passes them on.
std::string under_preview_name(const std::string& notes)
{
    std::string renamed;
    std::size_t start = 0;
    while (start < notes.size()) {
        std::size_t end = notes.find('\n', start);
        end = end == std::string::npos ? notes.size() : end + 1;
        std::string line = notes.substr(start, end - start);
        renamed += line.rfind("veldorin: ", 0) == 0 ? "veldorin-preview: " + line.substr(10) : line;
        start = end;
    }
    return renamed;
}

// The preview in `board`, then the run it previews there: the board must
// come through the preview unchanged, and the run must do what it said.
struct PreviewThenRun {
    fixture::RunResult preview, run;
    fixture::PreviewOutput said;
};

// Both bound by permission bits if asked (see run_program_at).
PreviewThenRun preview_then_run(const fs::path& root, const fs::path& board, const std::vector<std::string>& arguments,
                                const std::vector<std::string>& options = {}, bool bound_by_permissions = false)
{
    PreviewThenRun both;
    const auto before = fixture::tree_snapshot(root);
    std::vector<std::string> command = options;
    command.insert(command.end(), arguments.begin(), arguments.end());
    both.preview = fixture::run_preview(board, command, bound_by_permissions);
    if (both.preview.exit_status == fixture::CANNOT_BIND_STATUS)
        return both;
    EXPECT_EQ(fixture::tree_snapshot(root), before) << "the preview changed the board";
    both.run = fixture::run_program_at(VELDORIN_BINARY_FOR_TESTS, board, arguments, bound_by_permissions);
    const auto after = fixture::tree_snapshot(root);
    both.said = fixture::split_preview(both.preview.output);
    EXPECT_TRUE(both.said.complete) << both.preview.output;
    EXPECT_EQ(both.preview.exit_status, both.run.exit_status);
    EXPECT_EQ(mask_stamps(both.said.console), mask_stamps(both.run.output));
    EXPECT_EQ(both.preview.errors, under_preview_name(both.run.errors));
    std::vector<std::string> files = both.said.file_lines;
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, fixture::expected_file_lines(before, after, root, board));
    EXPECT_EQ(fixture::dispositions_told(both.said.message_lines), fixture::dispositions_of_run(before, after, root, board));
    return both;
}

TEST(Preview, TellsOfTheExampleBoardWhatTheRunThenDoes)
{
    fixture::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    make_example(root);
    PreviewThenRun both = preview_then_run(root, root, {"EXAMPLE.SCR"});
    fixture::expect_base_consistent(root);
    EXPECT_EQ(both.preview.exit_status, 1);
    EXPECT_EQ(both.preview.errors, "");
    EXPECT_EQ(both.said.head + "\n", FILES_CHANGE);
    EXPECT_EQ(both.said.file_lines, (std::vector<std::string>{
                                        "EXPORT/JOHN.TXT: 1,218 bytes appended (a new file)",
                                        "EXPORT/PETER.TXT: 1,427 bytes appended (a new file)",
                                        "EXPORT/SYSOP.TXT: 1,108 bytes appended (a new file)",
                                        "MSGHDR.BBS: 12 records appended, 13 rewritten",
                                        "MSGIDX.BBS: 12 records appended, 4 rewritten",
                                        "MSGINFO.BBS: 1 record rewritten",
                                        "MSGTOIDX.BBS: 12 records appended, 4 rewritten",
                                        "MSGTXT.BBS: 21 blocks appended",
                                        "NETMAIL.BBS: 7 entries added (a new file)",
                                    }));
    const std::string kept = "original kept, marked forwarded", deleted = "original deleted";
    const std::string john = "file EXPORT\\JOHN.TXT (EXPORT/JOHN.TXT); ";
    const std::string peter = "file EXPORT\\PETER.TXT (EXPORT/PETER.TXT); ";
    const std::string sysop = "file EXPORT\\SYSOP.TXT (EXPORT/SYSOP.TXT); ";
    EXPECT_EQ(both.said.message_lines,
              (std::vector<std::string>{
                  "Msg 3 to JOHN DOE (board 2 GENERAL): netmail 34 to 2:310/7; " + john + kept,
                  "Msg 7 to   JOHN   DOE (board 2 GENERAL): netmail 35 to 2:310/7; " + john + kept,
                  "Msg 9 to MARIA SCHULZ (board 2 GENERAL): copy 36 into board 4 Privmail; " + kept,
                  "Msg 11 to ANNA BERGER (board 2 GENERAL): netmail 37 to 2:31004/2; " + deleted,
                  "Msg 12 to THOMAS WENDT (board 2 GENERAL): copy 38 into board 3 SYSOP; " + sysop + deleted,
                  "Msg 15 to MARIA SCHULZ (board 2 GENERAL): copy 39 into board 4 Privmail; " + kept,
                  "Msg 22 to PETER KOWALSKI (board 2 GENERAL): netmail 40 to 2:310/12 (point 3); " + peter + kept,
                  "Msg 30 to MARIA SCHULZ (board 2 GENERAL): copy 41 into board 4 Privmail; " + kept,
                  "Msg 10 to PETER KOWALSKI (board 5 FIDONET CHAT): netmail 42 to 2:310/12 (point 3); " + peter + kept,
                  "Msg 19 to ANNA BERGER (board 5 FIDONET CHAT): netmail 43 to 2:31004/2; " + deleted,
                  "Msg 28 to PETER KOWALSKI (board 5 FIDONET CHAT): netmail 44 to 2:310/12 (point 3); " + peter + kept,
                  "Msg 20 to THOMAS WENDT (board 6 Files): copy 45 into board 3 SYSOP; " + sysop + deleted,
                  "Msg 25 to JOHN DOE (board 6 Files): " + john + kept,
              }));
    EXPECT_TRUE(both.said.listed.empty());

    // The second run forwards nothing, and its preview says so.
    PreviewThenRun again = preview_then_run(root, root, {"EXAMPLE.SCR"});
    EXPECT_EQ(again.preview.exit_status, 0);
    EXPECT_EQ(again.said.head + "\n", NOTHING_CHANGES);
    EXPECT_TRUE(again.said.file_lines.empty());
    EXPECT_TRUE(again.said.message_lines.empty());
}

// The mistake a new sysop makes first: a node number left out is the
// system's own node, and an original without KEEP is deleted.
TEST(Preview, ShowsTheNodeAMistakenAddressNamesAndThatTheOriginalGoes)
{
    fixture::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(2, "General");
    fixture::Message m;
    m.board = 2;
    board.message(m);
    board.write(root);
    fixture::write_file(root / "S.SCR", std::string("DISPLAYLOG NO\nNAME John Doe, NODE 2:310\nFROMBOARD #2, NODE\n"));
    PreviewThenRun both = preview_then_run(root, root, {"S.SCR"});
    fixture::expect_base_consistent(root);
    EXPECT_EQ(both.preview.exit_status, 1);
    EXPECT_EQ(both.said.message_lines,
              std::vector<std::string>{"Msg 1 to JOHN DOE (board 2 GENERAL): netmail 2 to 2:310/310; original deleted"});
}

// The new messages as veldorin-dump lists them once the run has written
// them: the netmails and copies of the example board, in the order made.
TEST(Preview, ListsEachNewMessageAsTheDumpListsItAfterTheRun)
{
    fixture::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    make_example(root);
    PreviewThenRun both = preview_then_run(root, root, {"EXAMPLE.SCR"}, {"--messages"});
    ASSERT_EQ(both.run.exit_status, 1);
    std::string expected;
    for (int number = 34; number <= 45; ++number) {
        fixture::DumpResult dump = fixture::run_dump(root, {"--text", "--number", std::to_string(number)});
        ASSERT_EQ(dump.exit_status, 0) << dump.errors;
        expected += dump.output.substr(dump.output.find("\nmsg pos=") + 1);
    }
    std::string listed;
    for (const std::string& line : both.said.listed)
        listed += line + "\n";
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(both.said.message_lines.size(), 13u);
    // Each message's new ones follow its own line.
    const std::string& output = both.preview.output;
    EXPECT_LT(output.find("Msg 3 to JOHN DOE"), output.find("msg pos=33 number=34 "));
    EXPECT_LT(output.find("msg pos=33 number=34 "), output.find("Msg 7 to "));
}

TEST(Preview, RandomJobsThroughTheBinariesDoWhatThePreviewSaid)
{
    std::mt19937 random(20261227);
    for (int trial = 0; trial < 40; ++trial) {
        fixture::TempDir dir;
        const fs::path root = fs::canonical(dir.path());
        const fixture::RandomJob job = fixture::write_random_job(root, random);
        SCOPED_TRACE("trial " + std::to_string(trial) + ", script:\n" + job.script);
        PreviewThenRun both = preview_then_run(root, job.board, job.arguments);
        if (!job.damaged && both.run.exit_status != 6)
            fixture::expect_base_consistent(job.board);
        if (HasFailure())
            break;
    }
}

TEST(PreviewCommandLine, ItsOwnOptionsAndTheRunsArguments)
{
    fixture::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    make_example(root);
    fixture::DumpResult version = fixture::run_preview(root, {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.output, fixture::version_lines("veldorin-preview"));
    for (const char* option : {"--help", "-h"}) {
        fixture::DumpResult help = fixture::run_preview(root, {"EXAMPLE.SCR", option, "--bogus"});
        EXPECT_EQ(help.exit_status, 0);
        EXPECT_EQ(help.errors, "");
        EXPECT_EQ(help.output.rfind("Usage: veldorin-preview [--messages] SCRIPT\n", 0), 0u) << help.output;
    }
    for (const char* option : {"--bogus", "-m", "--messages=yes"}) {
        fixture::DumpResult wrong = fixture::run_preview(root, {option, "EXAMPLE.SCR"});
        EXPECT_EQ(wrong.exit_status, 2);
        EXPECT_EQ(wrong.output, "");
        EXPECT_EQ(wrong.errors, "veldorin-preview: unknown option '" + std::string(option) +
                                    "' (try 'veldorin-preview --help')\n");
    }
    // A count of scripts the run would refuse is the run's to refuse, with
    // its console and its errorlevel; "--" lets a script's name begin with '-'.
    const std::vector<std::vector<std::string>> run_lines = {{}, {"EXAMPLE.SCR", "EXAMPLE.SCR"}, {"-X.SCR"}};
    const std::vector<std::vector<std::string>> preview_lines = {{"--messages"}, {"EXAMPLE.SCR", "EXAMPLE.SCR"},
                                                                 {"--", "-X.SCR"}};
    for (std::size_t i = 0; i < run_lines.size(); ++i) {
        fixture::RunResult run = fixture::run_veldorin(root, run_lines[i]);
        fixture::DumpResult preview = fixture::run_preview(root, preview_lines[i]);
        EXPECT_EQ(preview.exit_status, run.exit_status);
        EXPECT_EQ(mask_stamps(preview.output), mask_stamps(run.output) + NOTHING_CHANGES);
    }
}

// Where the run is refused a file, the preview is refused it alike, since
// the overlay asks the system whether each file could be written. Both run
// bound by permission bits, as a sysop's account is.
TEST(PreviewErrors, FailsAsTheRunWhereAFileCannotBeWritten)
{
    const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> set_up;
        const char* script;
        int level;
    };
    const char* const forward = "NAME John Doe, BOARD #3 FILE OUT.TXT\nFROMBOARD #2, BOARD FILE\n";
    const Case cases[] = {
        {"a read-only MSGHDR.BBS", [&](const fs::path& d) { fs::permissions(d / "MSGHDR.BBS", read_only); }, forward, 3},
        {"a read-only export file", [&](const fs::path& d) {
             fixture::write_file(d / "OUT.TXT", std::string("old\r\n"));
             fs::permissions(d / "OUT.TXT", read_only);
         }, forward, 4},
        {"an export file in a directory that is not there", [](const fs::path&) {},
         "NAME John Doe, FILE NOWHERE\\OUT.TXT\nFROMBOARD #2, FILE\n", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        const fs::path root = fs::canonical(dir.path());
        fixture::Board board;
        board.area(2, "General").area(3, "Sysop");
        fixture::Message m;
        m.board = 2;
        board.message(m);
        board.write(root);
        fixture::write_file(root / "S.SCR", std::string(c.script));
        c.set_up(root);
        PreviewThenRun both = preview_then_run(root, root, {"S.SCR"}, {}, true);
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
        if (both.preview.exit_status == fixture::CANNOT_BIND_STATUS)
            GTEST_SKIP() << "the superuser's power over file permissions cannot be given up here";
        EXPECT_EQ(both.preview.exit_status, c.level) << both.preview.output;
        EXPECT_NE(both.preview.errors, "");
    }
}

}  // namespace

namespace {

// Another reader's hold on the base, as veldorin-dump takes it: the shared
// whole-file lock of native programs and the shared lock of byte 406 of
// programs under DOS, together, while the object lives (or until release()).
class ReaderHold {
public:
    explicit ReaderHold(const fs::path& info) : fd_(::open(info.c_str(), O_RDONLY | O_CLOEXEC))
    {
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 406;
        lock.l_len = 1;
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_SH | LOCK_NB) == 0 && ::fcntl(fd_, F_SETLK, &lock) == 0;
    }
    ~ReaderHold() { release(); }
    ReaderHold(const ReaderHold&) = delete;
    ReaderHold& operator=(const ReaderHold&) = delete;
    bool held() const { return held_; }
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    bool held_ = false;
};

using Clock = std::chrono::steady_clock;
constexpr auto HELD_FOR = std::chrono::milliseconds(400);

TEST(PreviewLocks, WaitsLikeAReaderWhileAnotherProgramHoldsTheWriteLock)
{
    using Style = fixture::ByteLock::Style;
    for (Style style : {Style::classic, Style::whole_file}) {
        SCOPED_TRACE(style == Style::classic ? "byte 406" : "whole file");
        fixture::TempDir dir;
        const fs::path root = fs::canonical(dir.path());
        make_example(root);
        const auto before = fixture::tree_snapshot(root);
        fixture::ByteLock writer(root / "MSGINFO.BBS", style, false);
        ASSERT_TRUE(writer.held());
        const Clock::time_point start = Clock::now();
        fixture::DumpResult preview;
        std::thread previewing([&] { preview = fixture::run_preview(root, {"EXAMPLE.SCR"}); });
        std::this_thread::sleep_for(HELD_FOR);
        writer.release();
        previewing.join();
        EXPECT_GE(Clock::now() - start, HELD_FOR);
        EXPECT_EQ(preview.exit_status, 1) << preview.output;
        EXPECT_EQ(preview.errors, "veldorin-preview: " + (root / "MSGINFO.BBS").string() +
                                      ": the message base is locked by another program; waiting up to 60 seconds\n");
        EXPECT_EQ(fixture::tree_snapshot(root), before);
    }
}

TEST(PreviewLocks, NeverTakesTheWriteLock)
{
    fixture::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    make_example(root);
    ReaderHold reader(root / "MSGINFO.BBS");
    ASSERT_TRUE(reader.held());
    // Both shared locks held by another reader: a preview goes through at once.
    fixture::DumpResult preview = fixture::run_preview(root, {"EXAMPLE.SCR"});
    EXPECT_EQ(preview.exit_status, 1) << preview.output;
    EXPECT_EQ(preview.errors, "");
    // The same hold keeps the run out until it ends: it is what the preview
    // would have met had it asked for the write lock.
    fixture::RunResult run;
    std::thread running([&] { run = fixture::run_veldorin(root, {"EXAMPLE.SCR"}); });
    std::this_thread::sleep_for(HELD_FOR);
    reader.release();
    running.join();
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.errors.find("the message base is locked by another program"), std::string::npos) << run.errors;
}

}  // namespace
