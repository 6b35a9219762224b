// A journal found at a run's start is rolled back only onto the files it was
// written for, and only when it can be trusted. One that shows it is no
// record of these files is set aside as VELDORIN.J01, untouched, and nothing
// is changed on its account; one that may be such a record but cannot be
// trusted or applied as it is stays, and every run stops for it. veldorin,
// veldorin-repair and veldorin-dump --check judge it alike.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "base_check.h"
#include "board_builder.h"
#include "interrupted_run.h"
#include "journal/journal_format.h"
#include "representative_job.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using Snapshot = std::map<std::string, std::string>;

// What a journal found should come to: set aside and the run goes on, set
// aside and the run stops once, or held where it is.
enum class Outcome { set_aside, stops, held };

// The test builds the directories with `make`, then looks for `reason` in the words of all three
// programs. A row that gives no outcome gets set_aside: the run carries on past the journal it put
// away. Only the rows that name `stops` expect the run to end with status 3.
struct Case {
    const char* what;
    // Makes the board directory `dir` with its journal; `outside` is a
    // directory beside it for files a journal must never reach.
    std::function<void(const fs::path& dir, const fs::path& outside)> make;
    const char* reason;  // the reason given, <DIR> and <OUT> standing for the two directories
    Outcome outcome = Outcome::set_aside;
};

std::string with_directories(std::string text, const fs::path& dir, const fs::path& outside)
{
    // Both marks are five characters long, which is the 5 that replace() cuts out. The search goes
    // on behind the path just put in, so a path is not searched again. With a directory /tmp/a,
    // "<DIR>/MSGHDR.BBS" becomes "/tmp/a/MSGHDR.BBS".
    for (const auto& [name, path] : {std::pair{"<DIR>", dir.string()}, {"<OUT>", outside.string()}})
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + path.size()))
            text.replace(at, 5, path);
    return text;
}

// Replaces the whole mode by read and write for the owner. A journal that its group may write is
// set aside for that alone, so a hand-made one needs this mode for its case to reach the reason it
// is about.
void make_private(const fs::path& file)
{
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

// A device number as the programs record it.
std::uint64_t device_of(const struct stat& status)
{
    // The major number goes into the upper 32 bits and the minor into the lower, so device 8:1
    // gives 0x800000001. The cast has to come before the shift, since a 32-bit value cannot be
    // shifted by 32.
    return (static_cast<std::uint64_t>(major(status.st_dev)) << 32) | minor(status.st_dev);
}

// A journal of the current form written by hand, sealed, naming `files` of
// `dir` with the identities given (a forger's journal, or one for other
// files).
std::string forged_journal(const fs::path& dir, const std::vector<veldorin::JournalContents::FileEntry>& files)
{
    // The header carries the real device and inode of `dir`, so the journal passes as one written
    // in this board directory and judgement moves on to the files it names.
    struct stat here;
    ::stat(dir.c_str(), &here);
    // The header, the records and the seal all have to be given this one value.
    const std::uint64_t salt = 0x5EED;
    std::string bytes = veldorin::encode_journal_header(salt, device_of(here), here.st_ino);
    // A file's id is its position in `files`, so the first entry is file 0.
    for (std::uint32_t id = 0; id < files.size(); ++id)
        veldorin::append_file_record(bytes, salt, id, files[id]);
    // Gives the journal something to put back. The callers fill OUTSIDE.TXT with the letter o, so
    // zeros written there would show.
    const unsigned char zeros[12] = {};
    veldorin::append_old_bytes_record(bytes, salt, 0, 0, zeros, sizeof zeros);
    // The seal comes last, after the records it closes; nothing may be appended behind it.
    veldorin::append_seal_record(bytes, salt);
    return bytes;
}

// `file` is where the identity is read from and `name` is what the journal will say. Keeping them
// apart lets a case record a real file's device and inode under a path that is not acceptable, so
// that the path alone decides.
veldorin::JournalContents::FileEntry entry_for(const fs::path& file, const std::string& name, veldorin::FileRole role)
{
    struct stat status;
    ::stat(file.c_str(), &status);
    veldorin::JournalContents::FileEntry entry;
    entry.path = name;
    entry.role = role;
    // Recorded as 0 whatever the file holds; the cases here put 57 bytes into OUTSIDE.TXT.
    entry.size = 0;
    entry.device = device_of(status);
    entry.inode = status.st_ino;
    return entry;
}

// The base files of a board in the state a backup taken five messages
// earlier holds: written over the files in place, as copying a backup over
// them does.
void restore_backup(const fs::path& dir)
{
    // The older base is built in a directory of its own and only its bytes are carried over, so
    // the journal and the script in `dir` stay as the interrupted run left them.
    fixture::TempDir earlier;
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(2, "General").area(3, "Sysop").area(4, "Privmail");
    fixture::Message m;
    m.board = 2;
    m.to = "John Doe";
    // The same message added twice makes a base of two messages.
    board.message(m).message(m);
    board.write(earlier.path());
    for (const char* name : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"}) {
        std::string bytes = fixture::read_text_file(earlier / name);
        fixture::write_file(dir / name, bytes);
    }
}

const Case CASES[] = {
    {"the base files restored from a backup",
     [](const fs::path& dir, const fs::path&) {
         // The run has to be cut short first: its journal must describe the files as they were
         // before the older ones are written over them.
         fixture::leave_interrupted_run(dir);
         restore_backup(dir);
     },
     "<DIR>/MSGHDR.BBS was changed since the run began"},
    {"a journal copied from another board",
     [](const fs::path& dir, const fs::path& outside) {
         // The run is cut short in `outside`, while `dir` gets a job that was not started. The
         // copied journal is whole, and only the directory it records tells that it does not
         // belong here.
         fixture::leave_interrupted_run(outside);
         fixture::write_representative_job(dir);
         fs::copy_file(outside / "VELDORIN.JNL", dir / "VELDORIN.JNL");
         make_private(dir / "VELDORIN.JNL");
     },
     // The two boards hold the same files: the journal may be this one's,
     // copied with the board.
     "<DIR>/MSGINFO.BBS is another file than the one it was written for, but holds what it recorded: the board "
     "was copied or moved since the run was cut short",
     Outcome::held},
    {"a journal its group may write",
     [](const fs::path& dir, const fs::path&) {
         // The journal is a genuine one for this board, and the added write permission is the only
         // thing wrong with it.
         fixture::leave_interrupted_run(dir);
         fs::permissions(dir / "VELDORIN.JNL", fs::perms::group_write, fs::perm_options::add);
     },
     "its group or others may write it", Outcome::held},
    {"a symbolic link",
     [](const fs::path& dir, const fs::path& outside) {
         // The link leads to a genuine journal in the other directory. The later comparison of
         // `outside` shows that neither this file nor the base beside it was changed through the
         // link.
         fixture::leave_interrupted_run(outside);
         fixture::write_representative_job(dir);
         fs::create_symlink(outside / "VELDORIN.JNL", dir / "VELDORIN.JNL");
     },
     "it is a symbolic link", Outcome::held},
    {"a dangling symbolic link",
     [](const fs::path& dir, const fs::path& outside) {
         // A plain existence test follows the link and reports nothing there, so this journal is
         // noticed only by looking at the link itself.
         fixture::write_representative_job(dir);
         fs::create_symlink(outside / "NOWHERE", dir / "VELDORIN.JNL");
     },
     "it is a symbolic link"},
    {"a file that is no journal",
     [](const fs::path& dir, const fs::path&) {
         fixture::write_representative_job(dir);
         fixture::write_file(dir / "VELDORIN.JNL", std::string("a sysop's notes, kept under an unlucky name\n"));
         make_private(dir / "VELDORIN.JNL");
     },
     "it is not a journal of this program"},
    {"a base file named by a path out of the board",
     [](const fs::path& dir, const fs::path& outside) {
         // The entry has the role of a base file and the device and inode of a real file, so it is
         // refused for its name: MSGHDR.BBS cannot be called ../OUTSIDE.TXT.
         fixture::write_representative_job(dir);
         fixture::write_file(outside / "OUTSIDE.TXT", std::string(57, 'o'));
         fixture::write_file(dir / "VELDORIN.JNL",
                             forged_journal(dir, {entry_for(outside / "OUTSIDE.TXT", "../OUTSIDE.TXT",
                                                            veldorin::FileRole::msghdr)}));
         make_private(dir / "VELDORIN.JNL");
     },
     "it names ../OUTSIDE.TXT as MSGHDR.BBS"},
    {"an export file named by a relative path",
     [](const fs::path& dir, const fs::path& outside) {
         // Export files may lie outside the board, so here it is not the place but the relative
         // form of the path that is refused.
         fixture::write_representative_job(dir);
         fixture::write_file(outside / "OUTSIDE.TXT", std::string(57, 'o'));
         fixture::write_file(dir / "VELDORIN.JNL",
                             forged_journal(dir, {entry_for(outside / "OUTSIDE.TXT", "../x/../OUTSIDE.TXT",
                                                            veldorin::FileRole::export_file)}));
         make_private(dir / "VELDORIN.JNL");
     },
     "it names ../x/../OUTSIDE.TXT, which is no export file's path"},
    {"an export file that is another file now",
     [](const fs::path& dir, const fs::path& outside) {
         fixture::write_representative_job(dir);
         fixture::write_file(outside / "OUTSIDE.TXT", std::string(57, 'o'));
         veldorin::JournalContents::FileEntry entry =
             entry_for(outside / "OUTSIDE.TXT", (outside / "OUTSIDE.TXT").string(), veldorin::FileRole::export_file);
         // Path and device are right and only the inode is off by one: a file with inode 100 is
         // recorded as 101, as if another file had since taken its name.
         entry.inode += 1;
         fixture::write_file(dir / "VELDORIN.JNL", forged_journal(dir, {entry}));
         make_private(dir / "VELDORIN.JNL");
     },
     "<OUT>/OUTSIDE.TXT is another file than the one it was written for"},
    {"a journal damaged in a sealed batch",
     [](const fs::path& dir, const fs::path&) {
         fixture::leave_interrupted_run(dir);
         std::string bytes = fixture::read_text_file(dir / "VELDORIN.JNL");
         // Flips a single bit of the middle byte, 0x41 becoming 0x01 for example. The length stays
         // the same, so the damage shows only in the contents.
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x40);
         fixture::write_file(dir / "VELDORIN.JNL", bytes);
     },
     "it is damaged: a batch it sealed no longer reads whole", Outcome::held},
    {"a journal of the earlier version",
     [](const fs::path& dir, const fs::path&) {
         fixture::write_representative_job(dir);
         // Eight characters of heading and 100 zero bytes, 108 in all. The zeros come from a
         // counted string because one made from a literal would end at the first of them.
         fixture::write_file(dir / "VELDORIN.JNL", std::string("VLDRJNL1") + std::string(100, '\0'));
         make_private(dir / "VELDORIN.JNL");
     },
     "it was written by an earlier version, which named no identities to check it by", Outcome::stops},
};

// Held: every program stops, nothing changes, and the journal stays; the
// sysop's discarding it lets the runs go on.
void expect_held(const fs::path& dir, const fs::path& outside, const std::string& reason)
{
    // The FILE item's file the script's reading makes is the one change.
    auto board = [&] {
        Snapshot files = fixture::snapshot(dir);
        files.erase("ANNA.TXT");
        return files;
    };
    const Snapshot before = board();
    const Snapshot outside_before = fixture::snapshot(outside);
    fixture::DumpResult check = fixture::run_dump(dir, {"--check"});
    EXPECT_NE(check.output.find("problem: VELDORIN.JNL is not rolled back, " + reason), std::string::npos)
        << check.output;
    fixture::DumpResult dry = fixture::run_repair(dir, {"--dry-run"});
    EXPECT_EQ(dry.exit_status, 3) << dry.output << dry.errors;
    EXPECT_NE(dry.errors.find("not rolled back: " + reason), std::string::npos) << dry.errors;
    for (int run = 0; run < 2; ++run) {
        fixture::RunResult stopped = fixture::run_veldorin(dir, {"S.SCR"});
        EXPECT_EQ(stopped.exit_status, 3) << stopped.output << stopped.errors;
        EXPECT_EQ(fixture::mask_stamps(stopped.output),
                  fixture::banner() + "Process of forwarding mail startet  at   <DATE>   <TIME>\n" +
                      fixture::failure_lines("Error when reading file <VELDORIN.JNL>!", 3));
        EXPECT_NE(stopped.errors.find("not rolled back: " + reason), std::string::npos) << stopped.errors;
    }
    EXPECT_TRUE(board() == before) << "a stopped run changed the board";
    EXPECT_TRUE(fixture::snapshot(outside) == outside_before) << "a file beyond the board changed";
    fixture::DumpResult discarded = fixture::run_repair(dir, {"--discard-journal", "VELDORIN.JNL"});
    EXPECT_EQ(discarded.exit_status, 1) << discarded.output << discarded.errors;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "VELDORIN.JNL")));
}

TEST(JournalTrust, AJournalThatDoesNotBelongOrCannotBeTrustedIsSetAsideOrHeld)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir, outside;
        c.make(dir.path(), outside.path());
        const std::string reason = with_directories(c.reason, dir.path(), outside.path());
        const Snapshot outside_before = fixture::snapshot(outside.path());
        const bool link = fs::is_symlink(dir / "VELDORIN.JNL");
        const std::string journal = link ? "" : fixture::read_text_file(dir / "VELDORIN.JNL");
        if (c.outcome == Outcome::held) {
            ASSERT_NO_FATAL_FAILURE(expect_held(dir.path(), outside.path(), reason));
            fixture::RunResult run = fixture::run_veldorin(dir.path(), {"S.SCR"});
            EXPECT_TRUE(run.exit_status == 0 || run.exit_status == 1) << run.output << run.errors;
            fixture::expect_base_consistent(dir.path());
            if (HasFailure())
                return;
            continue;
        }

        // The inspector and the dry run of the repair say what a run would do.
        fixture::DumpResult check = fixture::run_dump(dir.path(), {"--check"});
        EXPECT_NE(check.output.find("problem: VELDORIN.JNL is not rolled back by the next run, " + reason),
                  std::string::npos)
            << check.output;
        fixture::DumpResult dry = fixture::run_repair(dir.path(), {"--dry-run"});
        EXPECT_NE(dry.output.find("change: VELDORIN.JNL: set aside as VELDORIN.J01 and not rolled back: " + reason),
                  std::string::npos)
            << dry.output << dry.errors;

        Snapshot base_before = fixture::snapshot(dir.path());
        base_before.erase("VELDORIN.JNL");
        fixture::RunResult run = fixture::run_veldorin(dir.path(), {"S.SCR"});
        const std::string line = "veldorin: " + (dir / "VELDORIN.JNL").string() +
                                 ": set aside as VELDORIN.J01 and not rolled back: " + reason;
        EXPECT_NE(run.errors.find(line), std::string::npos) << run.errors;
        // Set aside, never deleted, and nothing beyond the board reached.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "VELDORIN.JNL")));
        EXPECT_EQ(fs::is_symlink(dir / "VELDORIN.J01"), link);
        if (!link) {
            EXPECT_EQ(fixture::read_text_file(dir / "VELDORIN.J01"), journal);
        }
        EXPECT_TRUE(fixture::snapshot(outside.path()) == outside_before) << "a file beyond the board changed";
        if (c.outcome == Outcome::stops) {
            // It may be the true record of a run cut short here: the run
            // stops, changing nothing, until the sysop has looked.
            EXPECT_EQ(run.exit_status, 3) << run.output;
            EXPECT_EQ(fixture::mask_stamps(run.output),
                      fixture::banner() + "Process of forwarding mail startet  at   <DATE>   <TIME>\n" +
                          fixture::failure_lines("Error when reading file <VELDORIN.JNL>!", 3));
            // Nothing but the FILE item's file the script read makes.
            Snapshot after = fixture::snapshot(dir.path());
            after.erase("VELDORIN.J01");
            after.erase("ANNA.TXT");
            base_before.erase("ANNA.TXT");
            EXPECT_TRUE(after == base_before) << "the run changed the base";
            EXPECT_NE(run.errors.find("veldorin-repair"), std::string::npos);
            fixture::DumpResult repaired = fixture::run_repair(dir.path(), {});
            EXPECT_LE(repaired.exit_status, 1) << repaired.output << repaired.errors;
            run = fixture::run_veldorin(dir.path(), {"S.SCR"});
        }
        EXPECT_TRUE(run.exit_status == 0 || run.exit_status == 1) << run.output << run.errors;
        fixture::expect_base_consistent(dir.path());
        if (HasFailure())
            return;
    }
}

TEST(JournalTrust, AJournalOfAnotherUserIsHeld)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    fixture::TempDir dir, outside;
    fixture::leave_interrupted_run(dir.path());
    fixture::write_file(outside / "OUTSIDE.TXT", std::string(57, 'o'));
    fixture::write_file(dir / "VELDORIN.JNL",
                        forged_journal(dir.path(), {entry_for(outside / "OUTSIDE.TXT",
                                                              (outside / "OUTSIDE.TXT").string(),
                                                              veldorin::FileRole::export_file)}));
    make_private(dir / "VELDORIN.JNL");
    ASSERT_EQ(::chown((dir / "VELDORIN.JNL").c_str(), 65534, 65534), 0);
    ASSERT_NO_FATAL_FAILURE(
        expect_held(dir.path(), outside.path(), "it belongs to user 65534, not to user 0 who runs this program"));
    EXPECT_EQ(fixture::read_text_file(outside / "OUTSIDE.TXT"), std::string(57, 'o'));
}

// The names a journal is set aside under are taken in turn; one found in
// lower case is the same journal to every program.
TEST(JournalTrust, SetAsideNamesAreTakenInTurnAndAJournalIsFoundInAnyCase)
{
    fixture::TempDir dir;
    fixture::write_representative_job(dir.path());
    // With the first name taken, the run must go on to VELDORIN.J02 and leave this file's contents
    // alone.
    fixture::write_file(dir / "VELDORIN.J01", std::string("set aside before"));
    fixture::write_file(dir / "veldorin.jnl", std::string("no journal"));
    make_private(dir / "veldorin.jnl");
    fixture::DumpResult check = fixture::run_dump(dir.path(), {"--check"});
    EXPECT_NE(check.output.find("problem: veldorin.jnl is not rolled back by the next run, it is not a journal"),
              std::string::npos)
        << check.output;
    fixture::RunResult run = fixture::run_veldorin(dir.path(), {"S.SCR"});
    EXPECT_EQ(run.exit_status, 1) << run.output << run.errors;
    EXPECT_NE(run.errors.find("veldorin.jnl: set aside as VELDORIN.J02 and not rolled back"), std::string::npos)
        << run.errors;
    EXPECT_EQ(fixture::read_text_file(dir / "VELDORIN.J01"), "set aside before");
    EXPECT_EQ(fixture::read_text_file(dir / "VELDORIN.J02"), "no journal");
    fixture::expect_base_consistent(dir.path());

    // A journal a run left, renamed to lower case, is rolled back all the same.
    fixture::TempDir left;
    fixture::leave_interrupted_run(left.path());
    // Renaming changes neither the journal's bytes nor the directory it lies in, so everything it
    // is checked by still holds.
    fs::rename(left / "VELDORIN.JNL", left / "veldorin.jnl");
    fixture::RunResult recovered = fixture::run_veldorin(left.path(), {"S.SCR"});
    EXPECT_NE(recovered.errors.find("veldorin: rolled back a run that was cut short"), std::string::npos)
        << recovered.errors;
    EXPECT_FALSE(fs::exists(left / "veldorin.jnl"));
    fixture::expect_base_consistent(left.path());
}

// With every name a journal is set aside under taken, each program says so
// once, and changes nothing.
TEST(JournalTrust, WithEverySetAsideNameTakenEachProgramSaysSoOnce)
{
    fixture::TempDir dir;
    fixture::write_representative_job(dir.path());
    for (int n = 1; n <= 99; ++n)
        fixture::write_file(dir / ((n < 10 ? "VELDORIN.J0" : "VELDORIN.J") + std::to_string(n)), std::string("x"));
    fixture::write_file(dir / "VELDORIN.JNL", std::string("no journal"));
    make_private(dir / "VELDORIN.JNL");
    auto count = [](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = text.find("are all taken"); at != std::string::npos; at = text.find("are all taken", at + 1))
            ++n;
        return n;
    };
    fixture::RunResult run = fixture::run_veldorin(dir.path(), {"S.SCR"});
    EXPECT_EQ(run.exit_status, 3) << run.output << run.errors;
    EXPECT_EQ(count(run.errors), 1u) << run.errors;
    fixture::DumpResult repaired = fixture::run_repair(dir.path(), {});
    EXPECT_EQ(repaired.exit_status, 2) << repaired.errors;
    EXPECT_EQ(count(repaired.errors), 1u) << repaired.errors;
    EXPECT_EQ(repaired.errors.find("cannot set aside"), std::string::npos) << repaired.errors;
    EXPECT_TRUE(fs::exists(dir / "VELDORIN.JNL"));
}

// A sysop may keep the base files on another disk and link them into the
// board directory: the run journals the files the links lead to, and a run
// killed anywhere in its transaction is rolled back onto them, never set
// aside, whatever call it was killed at.
TEST(JournalTrust, ARunOnLinkedBaseFilesIsRolledBackThroughTheLinks)
{
    const char* const base_files[] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"};
    auto lay_out = [&](const fs::path& dir) {
        fs::create_directory(dir / "board");
        fs::create_directory(dir / "disk");
        fixture::write_representative_job(dir / "board");
        for (const char* name : base_files) {
            fs::rename(dir / "board" / name, dir / "disk" / name);
            // The target is relative to the board directory, so ../disk/MSGHDR.BBS is found
            // wherever the temporary directory lies. The file has to be moved away first, since
            // the link takes its name.
            fs::create_symlink(fs::path("..") / "disk" / name, dir / "board" / name);
        }
    };
    auto both = [&](const fs::path& dir) {
        Snapshot files = fixture::snapshot(dir / "board");
        // The prefix keeps a file on the disk apart from the link of the same name in the board,
        // so the comparison covers the real files as well.
        for (const auto& [name, bytes] : fixture::snapshot(dir / "disk"))
            files["disk/" + name] = bytes;
        return files;
    };
    fixture::TempDir reference;
    lay_out(reference.path());
    ASSERT_EQ(fixture::run_veldorin(reference / "board", {"S.SCR"}).exit_status, 1);
    const Snapshot finished = both(reference.path());

    const long first = fixture::call_inside_the_transaction();
    ASSERT_GT(first, 0);
    int rolled_back = 0;
    // Twenty runs, killed at every third call from the first one inside the transaction: if that
    // is call 100, at 100, 103 and so on up to 157.
    for (long k = first; k < first + 60; k += 3) {
        SCOPED_TRACE("killed at call " + std::to_string(k));
        fixture::TempDir dir;
        lay_out(dir.path());
        fixture::kill_run_at(dir / "board", k);
        // Has to be looked up before the next run, which takes the journal away. A kill may also
        // fall where no journal exists, and then no rollback is expected.
        const bool left = fs::exists(dir / "board" / "VELDORIN.JNL");
        fixture::RunResult again = fixture::run_veldorin(dir / "board", {"S.SCR"});
        EXPECT_TRUE(again.exit_status == 0 || again.exit_status == 1) << again.output << again.errors;
        EXPECT_EQ(again.errors.find("set aside"), std::string::npos) << again.errors;
        if (left) {
            ++rolled_back;
            EXPECT_NE(again.errors.find("rolled back a run that was cut short"), std::string::npos) << again.errors;
        }
        // A program that replaced a base file by renaming a new one over it would leave a plain
        // file where the link was.
        for (const char* name : base_files)
            EXPECT_TRUE(fs::is_symlink(dir / "board" / name)) << name;
        EXPECT_EQ(both(dir.path()), finished);
        fixture::expect_base_consistent(dir / "board");
    }
    // At least six of the twenty kills must have left a journal; otherwise the loop could pass
    // with hardly any rollback tried.
    EXPECT_GT(rolled_back, 5);
}

}  // namespace
