// A journal that may be the true record of a run cut short on these very
// files, but that cannot be trusted or applied as it is, stays where it is:
// every run stops before it changes anything, until the sysop vouches for it
// (veldorin-repair --apply-journal) or discards it (--discard-journal). Here
// the run cut short exported a message of a FILE-only board and had not
// marked it yet: a run that went on over that base would export it twice.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "base_check.h"
#include "board_builder.h"
#include "faulty_file_system.h"
#include "forwarding_file_system.h"
#include "in_process.h"
#include "journal/journal_format.h"
#include "pack_board.h"
#include "pack/run_pack.h"
#include "platform/posix_file_system.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using Snapshot = std::map<std::string, std::string>;

constexpr int MESSAGES = 5;
const std::string BLOCK_END = std::string(79, '=') + "\r\n";

void write_file_only_board(const fs::path& dir)
{
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(2, "General");
    for (int i = 0; i < MESSAGES; ++i) {
        fixture::Message m;
        m.board = 2;
        m.to = "John Doe";
        m.text = "Message " + std::to_string(i) + "\r";
        board.message(m);
    }
    board.write(dir);
    fixture::write_file(dir / "S.SCR", std::string("NAME John Doe, FILE JOHN.TXT, KEEP\nFROMBOARD #2, FILE\n"));
}

int blocks_in(const fs::path& file)
{
    if (!fs::exists(file))
        return 0;
    const std::string text = fixture::read_text_file(file);
    int blocks = 0;
    for (std::size_t at = text.find(BLOCK_END); at != std::string::npos; at = text.find(BLOCK_END, at + 1))
        ++blocks;
    return blocks;
}

void kill_at(const fs::path& dir, long k)
{
    fixture::FaultPlan plan;
    plan.fail_at = k;
    plan.die = true;
    (void)fixture::die_in_child(plan, [&](veldorin::FileSystem& dying) {
        fixture::run_in_process(dir, dying);
        return 0;
    });
}

// The first call at which a killed run leaves its journal with one message
// exported and the journal's protection still needed.
long call_after_the_first_export()
{
    static const long found = [] {
        for (long k = 1; k < 400; ++k) {
            fixture::TempDir dir;
            write_file_only_board(dir.path());
            kill_at(dir.path(), k);
            if (fs::exists(dir / "VELDORIN.JNL") && blocks_in(dir / "JOHN.TXT") == 1)
                return k;
        }
        return 0L;
    }();
    return found;
}

// The board as one whole run leaves it.
Snapshot one_run()
{
    fixture::TempDir dir;
    write_file_only_board(dir.path());
    EXPECT_EQ(fixture::run_veldorin(dir.path(), {"S.SCR"}).exit_status, 1);
    return fixture::snapshot(dir.path());
}

void leave_cut_short(const fs::path& dir)
{
    write_file_only_board(dir);
    const long k = call_after_the_first_export();
    ASSERT_GT(k, 0);
    kill_at(dir, k);
    ASSERT_TRUE(fs::exists(dir / "VELDORIN.JNL"));
}

// Runs stop, changing nothing, for as long as the journal is there.
void expect_runs_stop(const fs::path& dir, const std::string& journal, const std::string& reason)
{
    const Snapshot before = fixture::snapshot(dir);
    fixture::TempDir logs;
    const std::string log = (logs / "VELDORIN.LOG").string();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        fixture::RunOptions logged;
        logged.environment = {"VELDORIN_LOG=" + log};
        fixture::RunResult stopped = fixture::run_veldorin(dir, {"S.SCR"}, logged);
        EXPECT_EQ(stopped.exit_status, 3) << stopped.output << stopped.errors;
        EXPECT_EQ(fixture::mask_stamps(stopped.output),
                  fixture::banner() + "Process of forwarding mail startet  at   <DATE>   <TIME>\n" +
                      fixture::failure_lines("Error when reading file <VELDORIN.JNL>!", 3));
        EXPECT_NE(stopped.errors.find(": not rolled back: "), std::string::npos) << stopped.errors;
        EXPECT_NE(stopped.errors.find(reason), std::string::npos) << stopped.errors;
        EXPECT_NE(stopped.errors.find("veldorin-repair --apply-journal " + journal), std::string::npos)
            << stopped.errors;
        EXPECT_NE(stopped.errors.find("veldorin-repair --discard-journal " + journal), std::string::npos);
        EXPECT_TRUE(fixture::snapshot(dir) == before) << "a stopped run changed the board";
    }
    // The log names it as standard error does.
    const std::string logged = fixture::read_text_file(log);
    EXPECT_NE(logged.find(": not rolled back: "), std::string::npos) << logged;
    EXPECT_NE(logged.find("End, errorlevel 3"), std::string::npos) << logged;
    // The other programs that change the base stop too.
    fixture::RunResult packed = fixture::run_pack(dir, {});
    EXPECT_EQ(packed.exit_status, 3) << packed.output << packed.errors;
    EXPECT_NE(packed.errors.find("nothing is packed"), std::string::npos) << packed.errors;
    fixture::DumpResult repaired = fixture::run_repair(dir, {});
    EXPECT_EQ(repaired.exit_status, 3) << repaired.output << repaired.errors;
    EXPECT_NE(repaired.errors.find("nothing is repaired"), std::string::npos) << repaired.errors;
    fixture::DumpResult check = fixture::run_dump(dir, {"--check"});
    EXPECT_NE(check.output.find("problem: " + journal + " is not rolled back, "), std::string::npos) << check.output;
    EXPECT_NE(check.output.find(reason), std::string::npos) << check.output;
    EXPECT_TRUE(fixture::snapshot(dir) == before);
}

struct Case {
    const char* what;
    // Turns the board left by the run cut short in `dir` into the case;
    // gives the directory the sysop works in then (`spare` is free to use).
    std::function<fs::path(const fs::path& dir, const fs::path& spare)> make;
    const char* reason;
};

const Case CASES[] = {
    {"a journal its group may write",
     [](const fs::path& dir, const fs::path&) {
         fs::permissions(dir / "VELDORIN.JNL", fs::perms::group_write, fs::perm_options::add);
         return dir;
     },
     "its group or others may write it"},
    {"a journal others may write",
     [](const fs::path& dir, const fs::path&) {
         fs::permissions(dir / "VELDORIN.JNL", fs::perms::others_write, fs::perm_options::add);
         return dir;
     },
     "its group or others may write it"},
    {"a symbolic link to the journal",
     [](const fs::path& dir, const fs::path& spare) {
         fs::rename(dir / "VELDORIN.JNL", spare / "VELDORIN.JNL");
         fs::create_symlink(spare / "VELDORIN.JNL", dir / "VELDORIN.JNL");
         return dir;
     },
     "it is a symbolic link"},
    {"the board copied with its journal",
     [](const fs::path& dir, const fs::path& spare) {
         fs::copy(dir, spare / "copy", fs::copy_options::recursive);
         for (const auto& file : fs::directory_iterator(dir))
             fs::permissions(spare / "copy" / file.path().filename(), fs::status(file).permissions());
         return spare / "copy";
     },
     "is another file than the one it was written for, but holds what it recorded: the board was copied or "
     "moved"},
    {"the board's files moved into a new directory",
     [](const fs::path& dir, const fs::path& spare) {
         fs::create_directory(spare / "moved");
         for (const auto& file : fs::directory_iterator(dir))
             fs::rename(file.path(), spare / "moved" / file.path().filename());
         return spare / "moved";
     },
     "it was written in another board directory, but the files it names hold what it recorded"},
    {"the last seal damaged",
     [](const fs::path& dir, const fs::path&) {
         std::string bytes = fixture::read_text_file(dir / "VELDORIN.JNL");
         bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0x01);
         fixture::write_file(dir / "VELDORIN.JNL", bytes);
         fs::permissions(dir / "VELDORIN.JNL", fs::perms::owner_read | fs::perms::owner_write);
         return dir;
     },
     "it has no whole seal, yet the files it names are no longer as it recorded them"},
    {"the journal cut short after it was complete",
     [](const fs::path& dir, const fs::path&) {
         fs::resize_file(dir / "VELDORIN.JNL", fs::file_size(dir / "VELDORIN.JNL") - 5);
         return dir;
     },
     "it has no whole seal, yet the files it names are no longer as it recorded them"},
};

TEST(HeldJournal, EveryRunStopsUntilTheSysopVouchesForItThenOneRunGivesOneRunsResult)
{
    const Snapshot once = one_run();
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        fixture::TempDir board, spare;
        leave_cut_short(board.path());
        const fs::path dir = c.make(board.path(), spare.path());
        ASSERT_NO_FATAL_FAILURE(expect_runs_stop(dir, "VELDORIN.JNL", c.reason));

        fixture::DumpResult applied = fixture::run_repair(dir, {"--apply-journal", "VELDORIN.JNL"});
        EXPECT_EQ(applied.exit_status, 1) << applied.output << applied.errors;
        EXPECT_NE(applied.output.find("change: VELDORIN.JNL: rolled back as vouched for ("), std::string::npos)
            << applied.output;
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "VELDORIN.JNL")));
        fixture::RunResult run = fixture::run_veldorin(dir, {"S.SCR"});
        EXPECT_EQ(run.exit_status, 1) << run.output << run.errors;
        EXPECT_EQ(blocks_in(dir / "JOHN.TXT"), MESSAGES);
        EXPECT_TRUE(fixture::snapshot(dir) == once) << "not one run's result";
        fixture::expect_base_consistent(dir);
        if (HasFailure())
            return;
    }
}

// A journal that cannot be applied (damaged within what it sealed) is said
// so; discarding it is the sysop's decision, and the runs go on from the
// base as it stands.
TEST(HeldJournal, ADamagedJournalCannotBeAppliedAndDiscardingItLetsTheRunsGoOn)
{
    fixture::TempDir dir;
    leave_cut_short(dir.path());
    std::string bytes = fixture::read_text_file(dir / "VELDORIN.JNL");
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x40);
    fixture::write_file(dir / "VELDORIN.JNL", bytes);
    ASSERT_NO_FATAL_FAILURE(expect_runs_stop(dir.path(), "VELDORIN.JNL", "it is damaged"));

    fixture::DumpResult applied = fixture::run_repair(dir.path(), {"--apply-journal", "VELDORIN.JNL"});
    EXPECT_EQ(applied.exit_status, 3) << applied.output << applied.errors;
    EXPECT_NE(applied.errors.find("cannot be applied: it is damaged"), std::string::npos) << applied.errors;
    EXPECT_TRUE(fs::exists(dir / "VELDORIN.JNL"));

    fixture::DumpResult discarded = fixture::run_repair(dir.path(), {"--discard-journal", "VELDORIN.JNL"});
    EXPECT_EQ(discarded.exit_status, 1) << discarded.output << discarded.errors;
    EXPECT_NE(discarded.output.find("change: VELDORIN.JNL: discarded without being rolled back; a message the run it "
                                    "records had in hand may be forwarded again"),
              std::string::npos)
        << discarded.output;
    EXPECT_FALSE(fs::exists(dir / "VELDORIN.JNL"));
    fixture::RunResult run = fixture::run_veldorin(dir.path(), {"S.SCR"});
    EXPECT_EQ(run.exit_status, 1) << run.output << run.errors;
    fixture::expect_base_consistent(dir.path());
}

// Both journal options remove the file they are given: anything but the
// board's own journal, or one set aside beside it, is refused untouched.
TEST(HeldJournal, TheJournalOptionsTakeNoFileButAJournalOfTheBoard)
{
    fixture::TempDir dir, other;
    leave_cut_short(dir.path());
    leave_cut_short(other.path());
    const std::string others_journal = (fs::canonical(other.path()) / "VELDORIN.JNL").string();
    for (const std::string& file : {std::string("MSGHDR.BBS"), std::string("msginfo.bbs"), std::string("CONFIG.BBS"),
                                    std::string("S.SCR"), std::string("JOHN.TXT"), others_journal}) {
        for (const char* option : {"--apply-journal", "--discard-journal"}) {
            SCOPED_TRACE(std::string(option) + " " + file);
            const Snapshot before = fixture::snapshot(dir.path()), others_before = fixture::snapshot(other.path());
            fixture::DumpResult refused = fixture::run_repair(dir.path(), {option, file});
            EXPECT_EQ(refused.exit_status, 2) << refused.output << refused.errors;
            EXPECT_EQ(refused.output, "");
            EXPECT_NE(refused.errors.find(std::string(": cannot be ") +
                                          (option == std::string("--apply-journal") ? "applied" : "discarded") +
                                          ": it is neither the board's VELDORIN.JNL nor a journal set aside beside "
                                          "it (VELDORIN.J01 to VELDORIN.J99)\n"),
                      std::string::npos)
                << refused.errors;
            EXPECT_TRUE(fixture::snapshot(dir.path()) == before);
            EXPECT_TRUE(fixture::snapshot(other.path()) == others_before);
        }
    }
    // Its own journal, named in any case, is taken.
    fixture::DumpResult applied = fixture::run_repair(dir.path(), {"--apply-journal", "veldorin.jnl"});
    EXPECT_EQ(applied.exit_status, 1) << applied.output << applied.errors;
    EXPECT_FALSE(fs::exists(dir / "VELDORIN.JNL"));

    // A tool given the board as its operand, from another directory, says
    // the command as it works from there.
    fixture::TempDir elsewhere;
    const std::string board = fs::canonical(other.path()).string();
    ASSERT_EQ(chmod((other / "VELDORIN.JNL").c_str(), 0620), 0);
    fixture::RunResult packed = fixture::run_pack(elsewhere.path(), {board});
    EXPECT_EQ(packed.exit_status, 3) << packed.errors;
    const std::string command = "veldorin-repair --apply-journal " + board + "/VELDORIN.JNL " + board + " rolls";
    EXPECT_NE(packed.errors.find(command), std::string::npos) << packed.errors;
    fixture::DumpResult vouched =
        fixture::run_repair(elsewhere.path(), {"--apply-journal", board + "/VELDORIN.JNL", board});
    EXPECT_EQ(vouched.exit_status, 1) << vouched.output << vouched.errors;
    EXPECT_FALSE(fs::exists(other / "VELDORIN.JNL"));
}

// An export file removed after the crash leaves nothing to put back: the
// FILE item makes it anew, and the journal is rolled back as any other.
TEST(HeldJournal, AnExportFileRemovedSinceTheCrashIsNothingToPutBack)
{
    const Snapshot once = one_run();
    fixture::TempDir dir;
    leave_cut_short(dir.path());
    fs::remove(dir / "JOHN.TXT");
    fixture::RunResult run = fixture::run_veldorin(dir.path(), {"S.SCR"});
    EXPECT_EQ(run.exit_status, 1) << run.output << run.errors;
    EXPECT_NE(run.errors.find("veldorin: rolled back a run that was cut short"), std::string::npos) << run.errors;
    EXPECT_EQ(blocks_in(dir / "JOHN.TXT"), MESSAGES);
    EXPECT_TRUE(fixture::snapshot(dir.path()) == once);
}

// The board's own user cannot read a journal another user (root) keeps
// private: what cannot be read cannot be told from a run's record.
class UnreadableJournal final : public fixture::ForwardingFileSystem {
public:
    UnreadableJournal() : ForwardingFileSystem(posix_) {}
    veldorin::IoResult open(const std::string& path, veldorin::OpenMode mode,
                            std::unique_ptr<veldorin::File>& file) override
    {
        if (fs::path(path).filename() == "VELDORIN.JNL")
            return veldorin::IoResult::failure(EACCES);
        return ForwardingFileSystem::open(path, mode, file);
    }

private:
    veldorin::PosixFileSystem posix_;
};

TEST(HeldJournal, AJournalThatCannotBeReadStopsTheRunAndIsAppliedWhereItCanBe)
{
    const Snapshot once = one_run();
    fixture::TempDir dir;
    leave_cut_short(dir.path());
    const Snapshot before = fixture::snapshot(dir.path());
    UnreadableJournal unreadable;
    for (int run = 0; run < 2; ++run) {
        fixture::InProcessRun stopped = fixture::run_in_process(dir.path(), unreadable);
        EXPECT_EQ(stopped.level, 3) << stopped.console;
        EXPECT_NE(stopped.notices.find("not rolled back: it cannot be read: Permission denied"), std::string::npos)
            << stopped.notices;
        EXPECT_TRUE(fixture::snapshot(dir.path()) == before);
    }
    // The user who can read it (here: the one the tests run as) applies it.
    fixture::DumpResult applied = fixture::run_repair(dir.path(), {"--apply-journal", "VELDORIN.JNL"});
    EXPECT_EQ(applied.exit_status, 1) << applied.output << applied.errors;
    EXPECT_EQ(fixture::run_veldorin(dir.path(), {"S.SCR"}).exit_status, 1);
    EXPECT_TRUE(fixture::snapshot(dir.path()) == once);
}

// Every change of a single byte of the journal behind its mark, and every
// cut of it that still names all its files: the runs that follow stop and
// change nothing, or give one run's result; none forwards a message twice.
// (A journal whose mark is damaged cannot be told from a file that is no
// journal, and one cut too short to name its files from one a power cut tore
// while its first batch was written, which is removed.)
TEST(HeldJournal, NoDamageToTheJournalLetsARunForwardAMessageTwice)
{
    const Snapshot once = one_run();
    fixture::TempDir dir;
    leave_cut_short(dir.path());
    const Snapshot left = fixture::snapshot(dir.path());
    const std::string journal = left.at("VELDORIN.JNL");
    // The board as the crash left it, each file written back in place, so
    // that the directory and the files keep their identities.
    auto restore = [&](const std::string& mutated) {
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (left.count(entry.path().filename().string()) == 0)
                fs::remove_all(entry.path());
        for (const auto& [name, bytes] : left)
            fixture::write_file(dir / name, name == "VELDORIN.JNL" ? mutated : bytes);
        fs::permissions(dir / "VELDORIN.JNL", fs::perms::owner_read | fs::perms::owner_write);
    };
    auto without_set_aside = [](Snapshot files) {
        for (auto it = files.begin(); it != files.end();)
            it = it->first.rfind("VELDORIN.J", 0) == 0 ? files.erase(it) : std::next(it);
        return files;
    };
    std::vector<std::string> mutations;
    const std::size_t step = std::max<std::size_t>(1, (journal.size() - 8) / 160);
    for (std::size_t at = 8; at < journal.size(); at += step) {
        std::string flipped = journal;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
        mutations.push_back(flipped);
    }
    const std::size_t named = veldorin::decode_journal(journal).named_files.size();
    for (std::size_t length = 0; length < journal.size(); length += std::max<std::size_t>(1, journal.size() / 40))
        if (veldorin::decode_journal(journal.substr(0, length)).named_files.size() == named)
            mutations.push_back(journal.substr(0, length));
    int stopped = 0, went_on = 0;
    for (std::size_t m = 0; m < mutations.size(); ++m) {
        SCOPED_TRACE("mutation " + std::to_string(m));
        restore(mutations[m]);
        fixture::InProcessRun first = fixture::run_in_process(dir.path());
        if (first.level == 3) {
            ++stopped;
            Snapshot now = fixture::snapshot(dir.path());
            now.erase("VELDORIN.JNL");
            Snapshot then = left;
            then.erase("VELDORIN.JNL");
            EXPECT_TRUE(now == then) << "a stopped run changed the board: " << first.notices;
            continue;
        }
        ++went_on;
        EXPECT_EQ(first.level, 1) << first.console << first.notices;
        EXPECT_EQ(blocks_in(dir / "JOHN.TXT"), MESSAGES) << first.notices;
        EXPECT_TRUE(without_set_aside(fixture::snapshot(dir.path())) == without_set_aside(once)) << first.notices;
        if (HasFailure())
            return;
    }
    EXPECT_GT(stopped, 0);
    ::testing::Test::RecordProperty("stopped", stopped);
    ::testing::Test::RecordProperty("went_on", went_on);
}

// A pack killed once it had rewritten MSGINFO.BBS (high_msg put back to
// the count of kept messages), its journal's last seal then damaged: a run
// that took that for a journal cut short before any change would give out
// message numbers a second time. It stops instead.
TEST(HeldJournal, APackCutShortWithItsLastSealDamagedStopsTheRuns)
{
    auto pack = [](const fs::path& dir, veldorin::FileSystem& files) {
        const std::string directory = dir.string();
        const char* argv[] = {"veldorin-pack", "--renumber", directory.c_str()};
        const veldorin::pack::PackOutput out{[](const std::string&) {}, [](const std::string&) {}};
        return veldorin::pack::pack_main(3, argv, files, out);
    };
    auto board = [](const fs::path& dir) {
        fixture::write_pack_base(fixture::representative_pack_base(), dir);
        fixture::write_file(dir / "S.SCR", std::string("NAME Nobody At All, NODE 2:310/7\nFROMBOARD #2, NODE\n"));
    };
    fixture::TempDir original;
    board(original.path());
    const Snapshot before = fixture::snapshot(original.path());
    fixture::TempDir dir;
    for (long k = 1; k < 400; ++k) {
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        board(dir.path());
        fixture::FaultPlan plan;
        plan.fail_at = k;
        plan.die = true;
        plan.die_after = true;
        (void)fixture::die_in_child(plan, [&](veldorin::FileSystem& dying) { return pack(dir.path(), dying); });
        if (fs::exists(dir / "VELDORIN.JNL") &&
            fixture::read_text_file(dir / "MSGINFO.BBS") != before.at("MSGINFO.BBS"))
            break;
    }
    ASSERT_TRUE(fs::exists(dir / "VELDORIN.JNL")) << "no pack was killed once MSGINFO.BBS was rewritten";
    std::string bytes = fixture::read_text_file(dir / "VELDORIN.JNL");
    bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
    fixture::write_file(dir / "VELDORIN.JNL", bytes);
    fs::permissions(dir / "VELDORIN.JNL", fs::perms::owner_read | fs::perms::owner_write);
    const Snapshot cut_short = fixture::snapshot(dir.path());
    for (int run = 0; run < 2; ++run) {
        fixture::RunResult stopped = fixture::run_veldorin(dir.path(), {"S.SCR"});
        EXPECT_EQ(stopped.exit_status, 3) << stopped.output << stopped.errors;
        EXPECT_TRUE(fixture::snapshot(dir.path()) == cut_short);
    }
    // Vouched for, the journal takes the pack back whole.
    EXPECT_EQ(fixture::run_repair(dir.path(), {"--apply-journal", "VELDORIN.JNL"}).exit_status, 1);
    EXPECT_TRUE(fixture::snapshot(dir.path()) == before) << "the pack was not taken back whole";
}

TEST(HeldJournal, AJournalOfAnotherUserStops)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    const Snapshot once = one_run();
    fixture::TempDir dir;
    leave_cut_short(dir.path());
    ASSERT_EQ(::chown((dir / "VELDORIN.JNL").c_str(), 65534, 65534), 0);
    ASSERT_NO_FATAL_FAILURE(expect_runs_stop(dir.path(), "VELDORIN.JNL",
                                             "it belongs to user 65534, not to user 0 who runs this program"));
    EXPECT_EQ(fixture::run_repair(dir.path(), {"--apply-journal", "VELDORIN.JNL"}).exit_status, 1);
    EXPECT_EQ(fixture::run_veldorin(dir.path(), {"S.SCR"}).exit_status, 1);
    EXPECT_TRUE(fixture::snapshot(dir.path()) == once);
}

}  // namespace
