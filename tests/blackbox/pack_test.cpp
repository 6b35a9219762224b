// veldorin-pack through the binary: a table of bases packed with and without
// renumbering, each compared byte for byte with what the fixture works out
// for it; the lines it prints; the bases it refuses; its command line and
// the files it cannot use.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base_check.h"
#include "board_builder.h"
#include "pack_board.h"
#include "raw_files.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using fixture::Gone;
using fixture::PackBase;
using fixture::PackMessage;
using fixture::snapshot;

std::vector<PackMessage> kept(std::size_t count, std::uint8_t board = 2)
{
    return std::vector<PackMessage>(count, PackMessage{board});
}

PackMessage gone(Gone how = Gone::deleted, std::size_t text = 40)
{
    PackMessage m;
    m.gone = how;
    m.text = text;
    return m;
}

std::vector<PackMessage> joined(std::initializer_list<std::vector<PackMessage>> parts)
{
    std::vector<PackMessage> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

PackBase base_of(std::vector<PackMessage> messages, std::int16_t first_number = 1, std::int16_t step = 1)
{
    PackBase base;
    base.messages = std::move(messages);
    base.first_number = first_number;
    base.number_step = step;
    return base;
}

struct Case {
    std::string what;
    PackBase base;
    std::string renumber_notice = "";  // what --renumber says on standard error
};

std::vector<Case> table()
{
    std::vector<Case> cases;
    auto add = [&](std::string what, PackBase base, std::string notice = "") {
        cases.push_back({std::move(what), std::move(base), std::move(notice)});
    };
    PackBase base;
    add("an empty base", base);
    base.messages = kept(4);
    add("no deletion", base);
    base.first_number = 20;
    base.number_step = 3;
    add("no deletion, numbers from 20 on in steps of 3", base);
    add("all deleted", base_of({gone(), gone(Gone::deleted, 600), gone()}, 7));
    add("deleted at the start", base_of(joined({{gone(), gone(Gone::deleted, 300)}, kept(3)})));
    add("deleted in the middle", base_of(joined({kept(2), {gone(), gone(Gone::deleted, 900)}, kept(2)}), 12));
    add("deleted at the end", base_of(joined({kept(3), {gone(Gone::deleted, 256), gone()}})));
    add("each mark of a removed message",
        base_of({gone(Gone::index_dead), PackMessage{}, gone(Gone::index_zero), PackMessage{3},
                  gone(Gone::header_bit), gone(Gone::deleted), PackMessage{4}}));
    base = base_of(kept(3));
    base.unused_blocks = {{0, 2}, {2, 1}, {50, 3}};
    add("blocks that no header uses, nothing deleted", base);
    base = PackBase{};
    for (std::size_t length : {0, 255, 256, 3000, 0, 510, 511, 1200})
        base.messages.push_back(PackMessage{2, length});
    base.messages[2].gone = Gone::deleted;
    base.messages[4].gone = Gone::deleted;
    base.messages[6].gone = Gone::header_bit;
    add("texts of many blocks and of none", base);
    base = base_of(joined({{gone()}, kept(3), {gone(), gone()}, kept(2)}));
    base.netmail = std::vector<std::uint16_t>{1, 0, 3, 4, 7, 12, 3};
    base.echomail = std::vector<std::uint16_t>{5, 6};
    add("export queues", base);
    base.queues_odd_byte = true;
    base.netmail = std::vector<std::uint16_t>{};
    add("export queues with a part entry, one of them empty", base);
    base = base_of(joined({kept(2), {gone()}, kept(3), {gone()}}), 30);
    base.messages[0].next_reply = 31;
    base.messages[1].reply_to = 30;
    base.messages[1].next_reply = 32;  // removed
    base.messages[3].reply_to = 32;
    base.messages[3].next_reply = 36;
    base.messages[5].reply_to = 99;  // no such message
    base.messages[5].next_reply = -4;
    add("reply links", base);
    base = base_of(joined({{gone()}, kept(2), {gone()}, kept(2, 3), {gone()}}), 10);
    base.lastread = std::vector<std::map<int, std::uint16_t>>{
        {{2, 10}, {3, 13}},                           // a removed number, and one that stays
        {{1, 9}, {2, 12}, {3, 15}, {199, 14}},        // below the lowest, the highest, and above it
        {},                                           // a user who read nothing
        {{2, 11}, {3, 16}, {200, 32767}},
    };
    add("LASTREAD.BBS of several users", base);
    base.lastread_part_bytes = 201;
    add("LASTREAD.BBS ending in a part record", base,
        "veldorin-pack: LASTREAD.BBS: 1801 bytes, not a whole number of 400-byte user records: every pointer it "
        "holds whole is mapped, and its odd last byte stays as it is\n");
    add("every kind of change at once", fixture::representative_pack_base());
    return cases;
}

std::string dry_run_output(std::string output)
{
    const std::string packed = ", base packed\n";
    if (output.size() >= packed.size() && output.compare(output.size() - packed.size(), packed.size(), packed) == 0)
        output.replace(output.size() - packed.size(), packed.size(), " (dry run, nothing written)\n");
    return output;
}

void expect_files(const std::map<std::string, std::string>& got, const std::map<std::string, std::string>& want)
{
    for (const auto& [name, bytes] : want) {
        ASSERT_TRUE(got.count(name)) << name << " is missing";
        EXPECT_EQ(got.at(name).size(), bytes.size()) << name;
        EXPECT_TRUE(got.at(name) == bytes) << name << " differs";
    }
    EXPECT_EQ(got.size(), want.size());
}

// The dry run first (same lines, nothing written), then the pack, then a
// second pack, which finds nothing more to do.
TEST(Pack, EachBaseOfTheTableComesOutAsWorkedOut)
{
    for (const Case& c : table()) {
        for (bool renumber : {false, true}) {
            SCOPED_TRACE(c.what + (renumber ? ", renumbered" : ""));
            fixture::TempDir dir;
            fixture::write_pack_base(c.base, dir.path());
            fixture::expect_base_consistent(dir.path());
            const std::map<std::string, std::string> before = snapshot(dir.path());
            const std::map<std::string, std::string> want = fixture::packed_files(c.base, renumber);
            const int status = want == fixture::packed_files_in(dir.path()) ? 0 : 1;
            std::vector<std::string> arguments;
            if (renumber)
                arguments.push_back("--renumber");
            const std::string notice = renumber ? c.renumber_notice : "";

            std::vector<std::string> dry_arguments = arguments;
            dry_arguments.insert(dry_arguments.begin(), "--dry-run");
            fixture::RunResult dry = fixture::run_pack(dir.path(), dry_arguments);
            EXPECT_EQ(dry.exit_status, status);
            EXPECT_EQ(dry.errors, notice);
            EXPECT_TRUE(snapshot(dir.path()) == before) << "the dry run wrote";

            fixture::RunResult pack = fixture::run_pack(dir.path(), arguments);
            EXPECT_EQ(pack.exit_status, status) << pack.output << pack.errors;
            EXPECT_EQ(pack.errors, notice);
            EXPECT_EQ(dry.output, dry_run_output(pack.output));
            if (status == 0) {
                EXPECT_EQ(pack.output, "summary: nothing to pack\n");
            }
            expect_files(fixture::packed_files_in(dir.path()), want);
            EXPECT_EQ(fixture::read_text_file(dir / "CONFIG.BBS"), before.at("CONFIG.BBS"));
            EXPECT_FALSE(fs::exists(dir / "VELDORIN.JNL"));
            fixture::expect_base_consistent(dir.path());

            fixture::RunResult again = fixture::run_pack(dir.path(), arguments);
            EXPECT_EQ(again.exit_status, 0);
            EXPECT_EQ(again.output, "summary: nothing to pack\n");
            if (HasFailure())
                return;
        }
    }
}

// Every kind of line, in its order: the removed messages, the blocks no
// header uses, the kept messages that change, the counters, the queues and
// the last-read pointers, then the summary.
TEST(Pack, TellsWhatGoesAndWhereTheRestLands)
{
    PackBase base = base_of({gone(Gone::header_bit), PackMessage{2, 300}, gone(), PackMessage{3}}, 5);
    base.messages[1].next_reply = 8;
    base.messages[3].reply_to = 6;
    base.unused_blocks = {{4, 2}};
    base.netmail = std::vector<std::uint16_t>{3, 2};
    base.lastread = std::vector<std::map<int, std::uint16_t>>{{{2, 7}}};
    fixture::TempDir dir;
    fixture::write_pack_base(base, dir.path());

    fixture::RunResult kept_numbers = fixture::run_pack(dir.path(), {"--dry-run"});
    EXPECT_EQ(kept_numbers.exit_status, 1);
    EXPECT_EQ(kept_numbers.output,
              "remove: position 0: number 5 on board 2, text blocks 0+1: marked deleted\n"
              "remove: position 2: number 7 on board 2, text blocks 3+1: index number -1, marked deleted\n"
              "unused: text blocks 4+2, used by no header\n"
              "keep: position 1 -> 0, number 6 on board 2, text blocks 1+2 -> 0+2\n"
              "keep: position 3 -> 1, number 8 on board 3, text blocks 6+1 -> 2+1\n"
              "counter: MSGINFO.BBS low_msg: 5 -> 6\n"
              "counter: MSGINFO.BBS active_total: 3 -> 2\n"
              "counter: MSGINFO.BBS board_active of board 2: 2 -> 1\n"
              "queue: NETMAIL.BBS: 1 entry of removed messages dropped, 1 entry moved to new positions (4 -> 2 bytes)\n"
              "summary: 2 of 4 messages removed, MSGTXT.BBS 7 -> 3 blocks, numbers kept (dry run, nothing written)\n");

    base.netmail = std::vector<std::uint16_t>{3, 0, 2, 9};
    fixture::write_pack_base(base, dir.path());
    fixture::RunResult renumbered = fixture::run_pack(dir.path(), {"--renumber"});
    EXPECT_EQ(renumbered.exit_status, 1);
    EXPECT_EQ(renumbered.errors, "");
    EXPECT_EQ(renumbered.output,
              "remove: position 0: number 5 on board 2, text blocks 0+1: marked deleted\n"
              "remove: position 2: number 7 on board 2, text blocks 3+1: index number -1, marked deleted\n"
              "unused: text blocks 4+2, used by no header\n"
              "keep: position 1 -> 0, number 6 -> 1 on board 2, text blocks 1+2 -> 0+2, next reply 8 -> 2\n"
              "keep: position 3 -> 1, number 8 -> 2 on board 3, text blocks 6+1 -> 2+1, reply-to 6 -> 1\n"
              "counter: MSGINFO.BBS low_msg: 5 -> 1\n"
              "counter: MSGINFO.BBS high_msg: 8 -> 2\n"
              "counter: MSGINFO.BBS active_total: 3 -> 2\n"
              "counter: MSGINFO.BBS board_active of board 2: 2 -> 1\n"
              "queue: NETMAIL.BBS: 2 entries of removed messages dropped, 1 entry beyond the 4 headers of "
              "MSGHDR.BBS dropped, 1 entry moved to new positions (8 -> 2 bytes)\n"
              "lastread: LASTREAD.BBS: 1 user, 1 of 200 pointers changed to new numbers\n"
              "summary: 2 of 4 messages removed, MSGTXT.BBS 7 -> 3 blocks, numbered 1 to 2, base packed\n");
}

// Nothing is written to a base the pack cannot take as it is, and the
// sysop is told why on standard error.
TEST(Pack, RefusesABaseOutOfStepAndNumbersItCannotMap)
{
    struct Refusal {
        std::string what;
        std::function<void(const fs::path&)> make;
        std::vector<std::string> arguments;
        std::string errors;
    };
    auto out_of_step = [](const fs::path& d) {
        fixture::write_pack_base(base_of(joined({{gone()}, kept(6)})), d);
        fixture::patch_s16(d / "MSGIDX.BBS", 3 * 2, 9);   // index number 9 under header 3
        fixture::patch_s16(d / "MSGINFO.BBS", 4, 1);      // active_total
        fixture::resize_filled(d / "MSGTXT.BBS", 256 * 7 + 10, 0);
    };
    const std::string numbers_fall_back_with_lastread =
        "veldorin-pack: nothing is packed: number 5 at position 2 does not rise above number 10 at position 1: "
        "numbered anew in index order, the messages would change their order by number, by which LASTREAD.BBS "
        "tells what each user has read; pack without --renumber\n";
    const Refusal refusals[] = {
        {"a base out of step", out_of_step, {},
         "veldorin-pack: the base is not consistent (5 problems), so nothing is packed\n"
         "veldorin-pack: problem: MSGTXT.BBS holds 1802 bytes, not a whole number of 256-byte blocks\n"
         "veldorin-pack: problem: position 2: header number 3, index number 9\n"
         "veldorin-pack: problem: position 3: number 4 on board 2 follows number 9 at position 2\n"
         "veldorin-pack: and 2 more, which veldorin-dump --check lists\n"
         "veldorin-pack: veldorin-repair brings the base back in step; then run veldorin-pack again\n"},
        {"numbers that fall back, with LASTREAD.BBS",
         [](const fs::path& d) {
             PackBase base = base_of({gone(), PackMessage{2}, PackMessage{3}}, 15, -5);
             base.lastread = std::vector<std::map<int, std::uint16_t>>{{{2, 10}}};
             fixture::write_pack_base(base, d);
         },
         {"--renumber"}, numbers_fall_back_with_lastread},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        fixture::TempDir dir;
        r.make(dir.path());
        const std::map<std::string, std::string> before = snapshot(dir.path());
        for (bool dry : {true, false}) {
            std::vector<std::string> arguments = r.arguments;
            if (dry)
                arguments.push_back("--dry-run");
            fixture::RunResult pack = fixture::run_pack(dir.path(), arguments);
            EXPECT_EQ(pack.exit_status, 3);
            EXPECT_EQ(pack.output, "");
            EXPECT_EQ(pack.errors, r.errors);
            EXPECT_TRUE(snapshot(dir.path()) == before);
        }
    }

    // Without LASTREAD.BBS, numbers that fall back are numbered anew all the same.
    fixture::TempDir dir;
    PackBase base = base_of({gone(), PackMessage{2}, PackMessage{3}}, 15, -5);
    fixture::write_pack_base(base, dir.path());
    fixture::RunResult pack = fixture::run_pack(dir.path(), {"--renumber"});
    EXPECT_EQ(pack.exit_status, 1) << pack.errors;
    expect_files(fixture::packed_files_in(dir.path()), fixture::packed_files(base, true));
    fixture::expect_base_consistent(dir.path());
}

// A journal that may hold a run cut short on these files but cannot be
// applied is set aside, and the pack stops once, as the forwarder does; the
// next pack goes on.
TEST(Pack, StopsOnceForAJournalSetAsideThatMayHoldARunCutShort)
{
    fixture::TempDir dir;
    const PackBase base = fixture::representative_pack_base();
    fixture::write_pack_base(base, dir.path());
    fixture::write_file(dir / "VELDORIN.JNL", std::string("VLDRJNL1") + std::string(60, '\0'));
    fs::permissions(dir / "VELDORIN.JNL", fs::perms::owner_read | fs::perms::owner_write);
    std::map<std::string, std::string> before = snapshot(dir.path());
    const std::string journal = before.at("VELDORIN.JNL");

    fixture::RunResult stopped = fixture::run_pack(dir.path(), {});
    EXPECT_EQ(stopped.exit_status, 3);
    EXPECT_EQ(stopped.output,
              "journal: VELDORIN.JNL: set aside as VELDORIN.J01 and not rolled back: it was written by an earlier "
              "version, which named no identities to check it by\n");
    EXPECT_EQ(stopped.errors,
              "veldorin-pack: the base may hold a run that was cut short, so nothing is packed: look at it with "
              "veldorin-dump --check and bring it back in step with veldorin-repair, then run veldorin-pack again\n");
    before.erase("VELDORIN.JNL");
    before["VELDORIN.J01"] = journal;
    EXPECT_TRUE(snapshot(dir.path()) == before);

    fixture::RunResult pack = fixture::run_pack(dir.path(), {});
    EXPECT_EQ(pack.exit_status, 1) << pack.errors;
    expect_files(fixture::packed_files_in(dir.path()), fixture::packed_files(base, false));
}

// One line on standard error, nothing on standard output, status 2, nothing written.
TEST(PackErrors, WrongUsageAndFilesThatCannotBeUsedAreOneLineAndStatusTwo)
{
    const std::string hint = " (try 'veldorin-pack --help')";
    struct Case {
        std::vector<std::string> arguments;
        std::function<void(const fs::path&)> damage;
        std::string line;
    };
    // DIR: the board directory.
    const auto missing = [](const std::string& name) {
        return "DIR/" + name + ": file is missing (looked for " + name + " in any case in DIR)";
    };
    const Case cases[] = {
        {{"--frobnicate"}, nullptr, "unknown option '--frobnicate'" + hint},
        {{"--renumber=yes"}, nullptr, "unknown option '--renumber=yes'" + hint},
        {{".", "."}, nullptr, "too many arguments: '.'" + hint},
        {{""}, nullptr, "the board directory '' is empty" + hint},
        {{"nowhere"}, nullptr, "nowhere: no such directory"},
        {{}, [](const fs::path& d) { fs::remove(d / "MSGTOIDX.BBS"); }, missing("MSGTOIDX.BBS")},
        {{"--dry-run"}, [](const fs::path& d) { fixture::resize_filled(d / "MSGINFO.BBS", 405, 0); },
         "MSGINFO.BBS: file is too short (405 bytes, its record needs 406)"},
        {{}, [](const fs::path& d) { fs::create_directory(d / "NETMAIL.BBS"); },
         "NETMAIL.BBS: cannot be read: not a regular file"},
        {{"--renumber"}, [](const fs::path& d) { fs::create_directory(d / "LASTREAD.BBS"); },
         "LASTREAD.BBS: cannot open file: not a regular file"},
        {{}, [](const fs::path& d) {
             fixture::write_file(d / "REAL.BBS", std::string(4, '\0'));
             fs::create_symlink("REAL.BBS", d / "NETMAIL.BBS");
         }, "NETMAIL.BBS: cannot be read: Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fixture::TempDir dir;
        fixture::write_pack_base(base_of(joined({{gone()}, kept(2)})), dir.path());
        if (c.damage)
            c.damage(dir.path());
        const std::map<std::string, std::string> before = snapshot(dir.path());
        fixture::RunResult pack = fixture::run_pack(dir.path(), c.arguments);
        std::string line = c.line;
        const std::string board = fs::canonical(dir.path()).string();
        for (std::size_t at = line.find("DIR"); at != std::string::npos; at = line.find("DIR", at + board.size()))
            line.replace(at, 3, board);
        EXPECT_EQ(pack.exit_status, 2);
        EXPECT_EQ(pack.output, "");
        EXPECT_EQ(pack.errors, "veldorin-pack: " + line + "\n");
        EXPECT_TRUE(snapshot(dir.path()) == before);
    }
}

// The dry run is the pack made in memory: where the pack cannot write, the
// dry run fails with the same line and status, and neither writes anything.
TEST(PackErrors, ADryRunFailsAsThePackWhereTheBaseCannotBeWritten)
{
    const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms no_entries = read_only | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> lock_out;
        std::string line;
    };
    const Case cases[] = {
        {"a read-only MSGTXT.BBS", [&](const fs::path& d) { fs::permissions(d / "MSGTXT.BBS", read_only); },
         "MSGTXT.BBS: cannot open: Permission denied; nothing was changed"},
        {"a directory that cannot take the journal", [&](const fs::path& d) { fs::permissions(d, no_entries); },
         "VELDORIN.JNL: cannot journal: Permission denied; nothing was changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        fixture::write_pack_base(fixture::representative_pack_base(), dir.path());
        c.lock_out(dir.path());
        const std::map<std::string, std::string> before = snapshot(dir.path());
        fixture::RunResult dry = fixture::run_pack(dir.path(), {"--dry-run"}, true);
        fixture::RunResult pack = fixture::run_pack(dir.path(), {}, true);
        fs::permissions(dir.path(), fs::perms::owner_all);
        if (dry.exit_status == fixture::CANNOT_BIND_STATUS)
            GTEST_SKIP() << "the superuser's power over file permissions cannot be given up here";
        EXPECT_EQ(dry.exit_status, 2);
        EXPECT_EQ(dry.output, "");
        EXPECT_EQ(dry.errors, "veldorin-pack: " + c.line + "\n");
        EXPECT_EQ(pack.exit_status, dry.exit_status);
        EXPECT_EQ(pack.output, dry.output);
        EXPECT_EQ(pack.errors, dry.errors);
        EXPECT_TRUE(snapshot(dir.path()) == before);
    }
}

TEST(PackErrors, HelpAndVersionGoToStandardOutput)
{
    fixture::TempDir dir;  // no board at all: neither looks at one
    fixture::RunResult version = fixture::run_pack(dir.path(), {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.output, fixture::version_lines("veldorin-pack"));
    EXPECT_EQ(version.errors, "");
    for (const char* option : {"--help", "-h"}) {
        fixture::RunResult help = fixture::run_pack(dir.path(), {"--renumber", option, "--bogus"});
        EXPECT_EQ(help.exit_status, 0);
        EXPECT_EQ(help.errors, "");
        EXPECT_EQ(help.output.rfind("Usage: veldorin-pack [--dry-run] [--renumber] [DIRECTORY]\n", 0), 0u)
            << help.output;
    }
    EXPECT_EQ(fixture::run_pack(dir.path(), {"--bogus", "--help"}).exit_status, 2);
}

// The files are found as veldorin finds them, and written under the names they have.
TEST(Pack, WorksInAGivenDirectoryOnFilesNamedInAnyCase)
{
    fixture::TempDir dir;
    const fs::path board = dir / "board";
    const PackBase base = fixture::representative_pack_base();
    fixture::write_pack_base(base, board);
    std::map<std::string, std::string> lower_of;
    for (const auto& [name, bytes] : snapshot(board)) {
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fs::rename(board / name, board / lower);
        lower_of[name] = lower;
    }
    fixture::RunResult pack = fixture::run_pack(dir.path(), {"--renumber", "--", "board"});
    EXPECT_EQ(pack.exit_status, 1) << pack.output << pack.errors;
    for (const auto& [name, bytes] : fixture::packed_files(base, true))
        EXPECT_TRUE(fixture::read_text_file(board / lower_of.at(name)) == bytes) << name;
    EXPECT_EQ(snapshot(board).size(), lower_of.size());
}

// Base files kept on another disk and linked into the board directory are
// packed where they are: the links stay links, the files they lead to get
// the packed bytes.
TEST(Pack, BaseFilesLinkedInFromElsewhereArePackedThroughTheLinks)
{
    fixture::TempDir dir, store;
    const PackBase base = fixture::representative_pack_base();
    fixture::write_pack_base(base, dir.path());
    for (const char* name : {"MSGINFO.BBS", "MSGHDR.BBS", "MSGTXT.BBS"}) {
        fs::rename(dir / name, store / name);
        fs::create_symlink(store / name, dir / name);
    }
    fixture::RunResult pack = fixture::run_pack(dir.path(), {"--renumber"});
    EXPECT_EQ(pack.exit_status, 1) << pack.output << pack.errors;
    EXPECT_EQ(pack.errors, "");
    for (const char* name : {"MSGINFO.BBS", "MSGHDR.BBS", "MSGTXT.BBS"})
        EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
    for (const auto& [name, bytes] : fixture::packed_files(base, true))
        EXPECT_TRUE(fixture::read_text_file(dir / name) == bytes) << name;
    fixture::expect_base_consistent(dir.path());
    EXPECT_EQ(fixture::run_pack(dir.path(), {"--renumber"}).exit_status, 0);
}

}  // namespace
