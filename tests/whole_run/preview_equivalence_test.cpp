// A preview is the run itself on the overlay: on random boards and scripts,
// the board is left as it was, and the preview ends as the run ends, prints
// its console, names exactly the files the run changes, with what changed
// in them, and tells of every original what the run does with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>

#include "forwarding_file_system.h"
#include "interrupted_run.h"
#include "platform/console.h"
#include "platform/posix_file_system.h"
#include "preview/options.h"
#include "preview/preview.h"
#include "preview_output.h"
#include "run/run_program.h"
#include "random_board_job.h"
#include "representative_job.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

// The system's file system with the syncs left out: they change no byte,
// and a thousand runs would spend their time in them.
class Unsynced final : public fixture::ForwardingFileSystem {
public:
    Unsynced() : ForwardingFileSystem(posix_) {}
    veldorin::IoResult sync_directory(const std::string&) override { return veldorin::IoResult::done(); }

private:
    class File final : public fixture::ForwardingFile {
    public:
        using ForwardingFile::ForwardingFile;
        veldorin::IoResult sync() override { return veldorin::IoResult::done(); }
    };
    std::unique_ptr<veldorin::File> wrap(std::unique_ptr<veldorin::File> file) override
    {
        return std::make_unique<File>(std::move(file));
    }
    veldorin::PosixFileSystem posix_;
};

struct Ran {
    int level = -1;
    std::string output;
    std::string notes;  // for the sysop, as the run writes them
    int stopped_by = 0;
};

// A stop signal that comes at the `at`th time a run asks, and stays: the
// preview and the run ask alike, so both stop at the same boundary.
class StopAt final : public veldorin::StopRequest {
public:
    explicit StopAt(int at) : at_(at) {}
    int pending() const override { return ++asked_ >= at_ ? SIGTERM : 0; }

private:
    int at_;
    mutable int asked_ = 0;
};

std::vector<const char*> command_line(const char* program, const std::vector<std::string>& arguments)
{
    std::vector<const char*> argv{program};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    return argv;
}

Ran preview_in(const fixture::RandomJob& job, bool messages, const veldorin::StopRequest* stop)
{
    const fs::path before = fs::current_path();
    fs::current_path(job.board);
    veldorin::PosixFileSystem disk;
    veldorin::Console out(nullptr), notices(nullptr);
    veldorin::preview::Options options;
    options.messages = messages;
    options.run_arguments = job.arguments;
    veldorin::preview::PreviewSetup setup{disk, out, &notices};
    setup.stop = stop;
    Ran ran;
    ran.level = veldorin::preview::run_preview(options, setup);
    ran.stopped_by = setup.stopped_by;
    fs::current_path(before);
    ran.output = out.captured();
    ran.notes = notices.captured();
    return ran;
}

Ran run_in(const fixture::RandomJob& job, const veldorin::StopRequest* stop)
{
    const fs::path before = fs::current_path();
    fs::current_path(job.board);
    Unsynced files;
    veldorin::Console console(nullptr), notices(nullptr);
    veldorin::RunEnvironment environment{files};
    environment.notices = &notices;
    environment.stop = stop;
    std::vector<const char*> argv = command_line("veldorin", job.arguments);
    Ran ran;
    ran.level = veldorin::run_program(static_cast<int>(argv.size()), argv.data(), console, environment);
    fs::current_path(before);
    ran.output = console.captured();
    ran.notes = notices.captured();
    ran.stopped_by = environment.stopped_by;
    return ran;
}

// The preview of `job`, then its run: the board must come through the
// preview unchanged, and the run must do what the preview said.
// With `stop_at`, a stop signal comes at that question of each.
fixture::PreviewOutput preview_then_run(const fs::path& root, const fixture::RandomJob& job, bool messages,
                                        int& level, int stop_at = 0)
{
    StopAt preview_stop(stop_at), run_stop(stop_at);
    const auto before = fixture::tree_snapshot(root);
    const Ran preview = preview_in(job, messages, stop_at != 0 ? &preview_stop : nullptr);
    EXPECT_EQ(fixture::tree_snapshot(root), before) << "the preview changed the board";
    const Ran run = run_in(job, stop_at != 0 ? &run_stop : nullptr);
    const auto after = fixture::tree_snapshot(root);
    level = run.level;
    EXPECT_EQ(preview.stopped_by, run.stopped_by);

    EXPECT_EQ(preview.level, run.level) << preview.output << "\n" << run.output;
    const fixture::PreviewOutput said = fixture::split_preview(preview.output);
    EXPECT_TRUE(said.complete) << preview.output;
    EXPECT_EQ(fixture::mask_stamps(said.console), fixture::mask_stamps(run.output));
    EXPECT_EQ(preview.notes, run.notes);
    std::vector<std::string> files = said.file_lines;
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, fixture::expected_file_lines(before, after, root, job.board));
    EXPECT_EQ(said.head, files.empty() ? "-- Preview: nothing was written; a run now would change no file."
                                       : "-- Preview: nothing was written; a run now would change these files:");
    EXPECT_EQ(fixture::dispositions_told(said.message_lines),
              fixture::dispositions_of_run(before, after, root, job.board));
    return said;
}

TEST(PreviewEquivalence, OnRandomBoardsThePreviewTellsWhatTheRunThenDoes)
{
    std::mt19937 random(20261226);
    std::map<int, int> levels;
    int forwarded = 0, outside = 0, renamed = 0;
    for (int trial = 0; trial < 1000; ++trial) {
        fixture::TempDir dir;
        const fs::path root = fs::canonical(dir.path());
        const fixture::RandomJob job = fixture::write_random_job(root, random);
        SCOPED_TRACE("trial " + std::to_string(trial) + ", script:\n" + job.script);
        int level = -1;
        const fixture::PreviewOutput said = preview_then_run(root, job, trial % 4 == 0, level);
        if (HasFailure())
            break;
        ++levels[level];
        forwarded += !said.message_lines.empty();
        for (const std::string& line : said.file_lines) {
            outside += line.front() == '/';
            renamed += line.find(" renamed)") != std::string::npos;
        }
    }
    if (HasFailure())
        return;
    // The cases were what they are meant to be: most runs forward, some end
    // on each fault, and files outside the board and renamed ones occur.
    EXPECT_GT(forwarded, 350);
    for (int level : {0, 1, 3, 4, 6})
        EXPECT_GT(levels[level], 5) << "errorlevel " << level;
    EXPECT_GT(outside, 20);
    EXPECT_GT(renamed, 5);
}

// A run cut short left its journal: the run to come rolls it back first,
// and so does the preview, in memory, telling the rollback among the changes.
TEST(PreviewEquivalence, AfterARunCutShortThePreviewTellsTheRollbackToo)
{
    fixture::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    fixture::leave_interrupted_run(root);
    ASSERT_TRUE(fs::exists(root / "VELDORIN.JNL"));
    fixture::RandomJob job;
    job.board = root;
    job.arguments = {"S.SCR"};
    int level = -1;
    const fixture::PreviewOutput said = preview_then_run(root, job, false, level);
    EXPECT_EQ(level, 1);
    EXPECT_NE(std::find(said.file_lines.begin(), said.file_lines.end(), "VELDORIN.JNL: removed"), said.file_lines.end());
}

// A stop signal ends the preview where it ends the run: the messages
// completed before it are the ones told, and the caller learns of it.
TEST(PreviewEquivalence, AStopSignalEndsThePreviewWhereItEndsTheRun)
{
    fixture::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    fixture::write_representative_job(root);
    fixture::RandomJob job;
    job.board = root;
    job.arguments = {"S.SCR"};
    int level = -1;
    // The first question comes before the base is opened, the second before
    // the first board, then one before each message: the stop comes after
    // the first message.
    const fixture::PreviewOutput said = preview_then_run(root, job, false, level, 4);
    EXPECT_EQ(level, 1);
    EXPECT_NE(said.console.find("stopped by SIGTERM"), std::string::npos) << said.console;
    EXPECT_FALSE(said.message_lines.empty());
    EXPECT_LT(said.message_lines.size(), 6u);
}

}  // namespace
