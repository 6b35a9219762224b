// Every file operation of a representative job made to fail in turn: the run must end with the
// right text and level, leave the base consistent, and a second run must finish the job exactly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <filesystem>
#include <map>
#include <string>

#include "base_check.h"
#include "board_builder.h"
#include "faulty_file_system.h"
#include "in_process.h"
#include "platform/posix_file_system.h"
#include "representative_job.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

void write_board(const fs::path& dir)
{
    fixture::write_representative_job(dir);
}

using fixture::snapshot;

// Runs the program in `dir` in-process; with a plan, on a file system that
// counts its operations and fails the planned one.
int run_in(const fs::path& dir, fixture::FaultPlan* plan, std::string* output = nullptr,
           std::string* notices = nullptr)
{
    veldorin::PosixFileSystem real;
    fixture::InProcessRun run;
    if (plan != nullptr) {
        fixture::FaultyFileSystem faulty(real, *plan);
        run = fixture::run_in_process(dir, faulty);
    } else {
        run = fixture::run_in_process(dir, real);
    }
    if (output != nullptr)
        *output = run.console;
    if (notices != nullptr)
        *notices = run.notices;
    return run.level;
}

// What a failed operation may lead to: the run goes on to the same end, or
// it ends with one of the texts (at the level given). An operation serves
// more than one step at times (a base file's end is asked for the journal
// and for the first append; an export file is opened to append and to sync),
// and each step answers a failure in its own way.
struct Expected {
    bool may_go_on = false;
    std::vector<std::string> texts;
    int level = 0;
    // The run goes on, but an export queue may lack what the run would have
    // added to it: the mail is in the base, and a full scan finds it.
    bool queue_may_lack = false;
};

Expected goes_on() { return {true, {}, 0}; }
Expected ends(std::vector<std::string> texts, int level) { return {false, std::move(texts), level}; }
Expected goes_on_or_ends(std::vector<std::string> texts, int level) { return {true, std::move(texts), level}; }

std::string base_name(const std::string& path) { return fs::path(path).filename().string(); }

std::string invalid_filename(int line)
{
    return "Error in script file, line " + std::to_string(line) + " -> command NAME: invalid filename!";
}

Expected expected_failure(const std::string& operation, const std::string& path, bool while_script)
{
    const std::string name = base_name(path);
    if (name == "NETMAIL.BBS" || name == "ECHOMAIL.BBS")
        return operation == "exists" || operation == "list" ? goes_on() : Expected{true, {}, 0, true};
    // Lookups of names: one that fails finds the name in the directory's
    // listing instead, or takes it as written, and the run goes on; the
    // status of an existing FILE item that cannot be had, or its write
    // permission, makes the item unusable; an export file whose size cannot
    // be had for the journal leaves the run without one.
    const std::string journal_text = "Error when writing to file <VELDORIN.JNL>!";
    if (operation == "exists" || operation == "list")
        return goes_on();
    // The board directory's identity, which the journal records.
    if (operation == "stat" && name == ".")
        return ends({journal_text}, 3);
    // The journal asks each export file's link status for its entry: one
    // that cannot be had leaves the run without a journal.
    if (operation == "lstat" && (name == "SHARED.TXT" || name == "ANNA.TXT"))
        return goes_on();
    if (operation == "stat" || operation == "access") {
        if (name == "SHARED.TXT")
            return goes_on_or_ends({invalid_filename(2), invalid_filename(3)}, 4);
        return goes_on();
    }
    // The journal: a disk that refuses it refuses the run, before it
    // changes anything; one whose journal cannot be removed at the end is
    // taken back whole. Closing it before its removal is only tidying.
    if (name == "VELDORIN.JNL")
        return operation == "close" ? goes_on() : ends({journal_text}, 3);
    if (operation == "sync-dir")
        return goes_on_or_ends({"Error when writing to file <VELDORIN.JNL>!"}, 3);
    // The lock: a file system that cannot lock leaves the run without it.
    if (operation == "lock")
        return goes_on();
    if (name == "CONFIG.BBS") {
        if (operation == "open")
            return ends({"Can't open file <CONFIG.BBS>!"}, 3);
        if (operation == "read")
            return ends({"Error when reading from file <CONFIG.BBS>!"}, 3);
        return ends({"Error when closing file <CONFIG.BBS>!"}, 4);
    }
    if (name == "S.SCR") {
        if (operation == "open")
            return ends({"Can't open script file <S.SCR>!"}, 4);
        if (operation == "read")
            return ends({"Error when reading script file <S.SCR>!"}, 4);
        return ends({"Error when closing script file <S.SCR>!"}, 4);
    }
    if (name == "ANNA.TXT" && while_script)  // creating the missing file of a FILE item
        return ends({invalid_filename(4)}, 4);
    if (name == "SHARED.TXT" || name == "ANNA.TXT") {
        // The journal reads each export file's end for its fingerprint: one
        // that cannot be opened goes without a fingerprint, one whose end
        // cannot be read leaves the run without a journal. The commit opens,
        // syncs and closes each export file again.
        const std::string sync_text = "Error writing to ASCII file <" + name + ">!";
        if (operation == "open")
            return goes_on_or_ends({"Can't open ASCII file <" + name + ">!", sync_text}, 3);
        if (operation == "read")
            return goes_on();
        if (operation == "seek")
            return goes_on_or_ends({sync_text}, 3);
        if (operation == "close")
            return ends({"Error closing ASCII file <" + name + ">!", sync_text}, 3);
        // The write, the sync, and the size kept for the undo: nothing is
        // written without that size.
        return ends({sync_text}, 3);
    }
    // MSGINFO.BBS is opened, locked and closed a second time, to learn
    // whether the file system keeps two locks of one byte apart; a failure
    // there tells nothing, and the run goes on.
    if (operation == "open")
        return name == "MSGINFO.BBS" ? goes_on_or_ends({"Can't open file <MSGINFO.BBS>!"}, 3)
                                     : ends({"Can't open file <" + name + ">!"}, 3);
    if (operation == "close")
        return name == "MSGINFO.BBS" ? goes_on_or_ends({"Error when closing file <MSGINFO.BBS>!"}, 4)
                                     : ends({"Error when closing file <" + name + ">!"}, 4);
    if (operation == "seek")
        return goes_on_or_ends({"Error when positioning file-pointer of file <" + name + ">!"}, 3);
    if (operation == "tell")
        return ends({"Error when retreiving actual file-pointer position of file <" + name + ">!"}, 3);
    if (operation == "write" || operation == "sync")
        return ends({"Error when writing to file <" + name + ">!"}, 3);
    if (operation == "read") {
        // The journal reads each base file's end for its fingerprint: a read
        // that fails there leaves the run without a journal.
        if (name == "MSGINFO.BBS" || name == "MSGIDX.BBS")
            return goes_on_or_ends({"Error when reading from file <" + name + ">!"}, 3);
        // Records read for the journal are read again when the pass needs them.
        return goes_on_or_ends({"Error when reading file <" + name + ">!"}, 3);
    }
    if (operation == "truncate")
        return ends({"unexpected truncation of " + name}, -1);
    return ends({"unexpected operation " + operation + " on " + name}, -1);
}

// Whether the output holds the failure lines of one of the texts.
bool ends_with_failure(const std::string& masked, const Expected& expected)
{
    for (const std::string& text : expected.texts) {
        std::string tail = "\n" + text + "\n\nProgram terminated with errorlevel " + std::to_string(expected.level) +
                           "  at  <DATE>  <TIME>\n";
        if (masked.find(tail) != std::string::npos)
            return true;
    }
    return false;
}

// An ASCII file after a failed run holds whole blocks of the finished job
// only: a prefix of the complete file that ends where a block ends.
void expect_whole_blocks(const std::string& partial, const std::string& complete, const std::string& name)
{
    ASSERT_LE(partial.size(), complete.size()) << name;
    EXPECT_EQ(complete.compare(0, partial.size(), partial), 0) << name << " is no prefix";
    const std::string end = std::string(79, '=') + "\r\n";
    bool at_block_end = partial == "Earlier text\r\n" || partial.empty() ||
                        (partial.size() >= end.size() &&
                         partial.compare(partial.size() - end.size(), end.size(), end) == 0);
    EXPECT_TRUE(at_block_end) << name << " ends inside a block";
}

// Fails each operation of the job in turn, as `kind` says, and checks the
// run that meets it and a second run after it.
void fail_every_operation(const fixture::FaultPlan& kind)
{
    fixture::TempDir reference;
    write_board(reference.path());
    fixture::FaultPlan counting;
    std::string reference_output;
    ASSERT_EQ(run_in(reference.path(), &counting, &reference_output), 1) << reference_output;
    const std::map<std::string, std::string> finished = snapshot(reference.path());
    fixture::expect_base_consistent(reference.path());
    ASSERT_GT(counting.operations, 50);
    std::map<std::string, std::string> initial;
    {
        fixture::TempDir fresh;
        write_board(fresh.path());
        initial = snapshot(fresh.path());
    }
    // The job is one that a second run leaves as it is.
    {
        fixture::TempDir again;
        write_board(again.path());
        ASSERT_EQ(run_in(again.path(), nullptr), 1);
        ASSERT_EQ(run_in(again.path(), nullptr), 0);
        ASSERT_EQ(snapshot(again.path()), finished);
    }

    int ended_early = 0;
    for (long k = 1; k <= counting.operations; ++k) {
        SCOPED_TRACE("operation " + std::to_string(k));
        fixture::TempDir dir;
        write_board(dir.path());
        fixture::FaultPlan plan = kind;
        plan.fail_at = k;
        std::string output, notices;
        int level = run_in(dir.path(), &plan, &output, &notices);
        ASSERT_FALSE(plan.failed_operation.empty());
        SCOPED_TRACE(plan.failed_operation + " " + plan.failed_path);
        // The log's start line comes once the script has been read.
        bool while_script = output.find("startet") == std::string::npos;
        Expected expected = expected_failure(plan.failed_operation, plan.failed_path, while_script);

        if (level == 1 && expected.may_go_on && expected.queue_may_lack) {
            // Either the queue as one whole run leaves it, or as it was.
            EXPECT_TRUE(fixture::same_but_queues(snapshot(dir.path()), finished, initial)) << output;
            // One line about the queue, and nothing else.
            EXPECT_EQ(std::count(notices.begin(), notices.end(), '\n'), 1) << notices;
            EXPECT_NE(notices.find(base_name(plan.failed_path) + ": "), std::string::npos) << notices;
            run_in(dir.path(), nullptr);
            EXPECT_TRUE(fixture::same_but_queues(snapshot(dir.path()), finished, initial));
            continue;
        }
        if (level == 1 && expected.may_go_on) {
            EXPECT_EQ(snapshot(dir.path()), finished) << output;
            continue;
        }
        ++ended_early;
        EXPECT_EQ(level, expected.level) << output;
        std::string masked = fixture::mask_stamps(output);
        EXPECT_TRUE(ends_with_failure(masked, expected)) << masked;

        if (fs::exists(dir / "MSGINFO.BBS"))
            fixture::expect_base_consistent(dir.path());
        std::map<std::string, std::string> after = snapshot(dir.path());
        for (const char* ascii : {"SHARED.TXT", "ANNA.TXT"})
            if (after.count(ascii))
                expect_whole_blocks(after[ascii], finished.at(ascii), ascii);

        // A second run without faults finishes the job as one run would.
        std::string second_output;
        int second = run_in(dir.path(), nullptr, &second_output);
        EXPECT_TRUE(second == 0 || second == 1) << second_output;
        EXPECT_EQ(snapshot(dir.path()), finished);
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GT(ended_early, 40);
    ::testing::Test::RecordProperty("operations", static_cast<int>(counting.operations));
    ::testing::Test::RecordProperty("ended_early", ended_early);
}

TEST(FaultInjection, EveryOperationOfARepresentativeJob)
{
    fail_every_operation(fixture::FaultPlan{});
}

// The disk fills in the middle of a write: half of it lands, then ENOSPC.
TEST(FaultInjection, EveryOperationWithTornWritesOnAFullDisk)
{
    fixture::FaultPlan kind;
    kind.error = ENOSPC;
    kind.torn = true;
    fail_every_operation(kind);
}

}  // namespace
