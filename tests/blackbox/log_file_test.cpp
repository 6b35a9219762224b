// The log file VELDORIN_LOG names: what a run, a failing run, a repair and a pack
// write there, that it is only ever appended to, that a log which cannot be
// written or is a file of the board costs one line and nothing else, that two
// runs may share one, and that the preview and a dry run write none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "pack_board.h"

namespace {

using namespace engine;
using fixture::mask_stamps;
namespace fs = std::filesystem;

// The log's lines with the stamp of each replaced by <STAMP>; a line not in
// the log's form is kept as it is, so that it shows in a failure.
std::vector<std::string> log_lines(const fs::path& log)
{
    static const std::regex stamped("^([+!:]) [0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                    "[0-2][0-9]:[0-5][0-9]:[0-5][0-9] VELD (.*)$");
    std::vector<std::string> lines;
    std::istringstream in(fixture::read_text_file(log));
    for (std::string line; std::getline(in, line);) {
        std::smatch parts;
        lines.push_back(std::regex_match(line, parts, stamped) ? parts.str(1) + " <STAMP> VELD " + parts.str(3)
                                                               : line);
    }
    return lines;
}

// The text with DIR replaced by `dir`.
std::string with_directory(std::string text, const fs::path& dir)
{
    const std::string path = dir.string();
    for (std::size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at + path.size()))
        text.replace(at, 3, path);
    return text;
}

fixture::RunOptions logging_to(const fs::path& log)
{
    fixture::RunOptions options;
    options.environment = {"VELDORIN_LOG=" + log.string()};
    return options;
}

// Netmail to a point, a copy into a board named by its name, a FILE item
// found as export/john.txt, KEEP; a copy into a board named by number,
// DELETE; a message for nobody in between.
fixture::Board every_way_board()
{
    fixture::Board board = standard_board();
    board.message(message_to("John Doe"));
    board.message(message_to("Somebody Else"));
    board.message(message_to("Maria Schulz"));
    return board;
}

const std::string EVERY_WAY_SCRIPT = "NAME John Doe, NODE 2:310/7.3 BOARD Privmail FILE EXPORT\\JOHN.TXT, KEEP\n"
                                     "NAME Maria Schulz, BOARD #7, DELETE\n"
                                     "FROMBOARD #5, NODE BOARD FILE\n";

void prepare_every_way(const fixture::TempDir& dir)
{
    prepare(dir, every_way_board(), EVERY_WAY_SCRIPT);
    fs::create_directory(dir / "export");
    fixture::write_file(dir / "export" / "john.txt", std::string());
}

TEST(LogFile, NamesEveryWayOfEachMessageAndWhatBecameOfItsOriginal)
{
    fixture::TempDir plain, logged, logs;
    prepare_every_way(plain);
    prepare_every_way(logged);
    const fs::path log = logs / "fido.log";
    const std::string board = fs::canonical(logged.path()).string();

    fixture::RunResult without = run(plain);
    // The file is created as the umask allows.
    const mode_t umask_before = umask(027);
    fixture::RunResult with = fixture::run_veldorin(logged.path(), {"RUN.SCR"}, logging_to(log));
    umask(umask_before);
    fixture::expect_base_consistent(logged.path());

    ASSERT_EQ(with.exit_status, 1) << with.output << with.errors;
    EXPECT_EQ(with.errors, "");
    // The log changes nothing else: the console and every file are a run's
    // without it.
    EXPECT_EQ(without.exit_status, 1);
    EXPECT_EQ(mask_stamps(with.output), mask_stamps(without.output));
    EXPECT_EQ(fixture::snapshot(logged.path()), fixture::snapshot(plain.path()));
    EXPECT_EQ(fixture::read_file(logged / "export" / "john.txt"), fixture::read_file(plain / "export" / "john.txt"));
    EXPECT_EQ(fs::status(log).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::vector<std::string> first_run = {
        "+ <STAMP> VELD Begin, VELDORIN v1.0: script RUN.SCR in " + board,
        "+ <STAMP> VELD Msg 1 to JOHN DOE (board 5 GENERAL): netmail 4 to 2:310/7 (point 3); copy 5 into board 6 "
        "Privmail; file EXPORT\\JOHN.TXT (export/john.txt); original kept, marked forwarded",
        "+ <STAMP> VELD Msg 3 to MARIA SCHULZ (board 5 GENERAL): copy 6 into board 7 SYSOP; original deleted",
        "+ <STAMP> VELD End, errorlevel 1: 2 messages forwarded",
    };
    EXPECT_EQ(log_lines(log), first_run);

    // A second run finds nothing and adds its lines behind the first's.
    EXPECT_EQ(fixture::run_veldorin(logged.path(), {"RUN.SCR"}, logging_to(log)).exit_status, 0);
    std::vector<std::string> both = first_run;
    both.push_back("+ <STAMP> VELD Begin, VELDORIN v1.0: script RUN.SCR in " + board);
    both.push_back("+ <STAMP> VELD End, errorlevel 0: 0 messages forwarded");
    EXPECT_EQ(log_lines(log), both);
}

// The board software stores names in code page 437; the log is read on
// Linux, in UTF-8: the names of addressees and boards it quotes are
// converted, while the console keeps the stored bytes.
TEST(LogFile, NamesFromTheBaseAreWrittenInUtf8)
{
    fixture::TempDir plain, logged, logs;
    for (const fixture::TempDir* dir : {&plain, &logged}) {
        fixture::Board board;
        board.netmail_board(1).area(1, "Netmail").area(5, "Gr\x81\xE1" "e").area(7, "B\x81" "cher");
        board.message(message_to("J\x81rgen M\x81ller"));
        // The script in UTF-8 finds the addressee by its code page 437 form.
        prepare(*dir, board, "NAME J\u00FCrgen M\u00FCller, BOARD #7\nFROMBOARD #5, BOARD\n");
    }
    const fs::path log = logs / "fido.log";
    fixture::RunResult without = run(plain);
    fixture::RunResult with = fixture::run_veldorin(logged.path(), {"RUN.SCR"}, logging_to(log));
    ASSERT_EQ(with.exit_status, 1) << with.output << with.errors;
    EXPECT_EQ(with.errors, "");
    EXPECT_EQ(mask_stamps(with.output), mask_stamps(without.output));
    EXPECT_EQ(mask_stamps(with.output),
              logged_run(board_lines("GR\x81\xE1" "E", msg_line(1, "J\x81RGEN M\x81LLER", "SYSOP") + copy_line("B\x81" "CHER"), 1),
                         1));
    EXPECT_EQ(fixture::snapshot(logged.path()), fixture::snapshot(plain.path()));
    EXPECT_EQ(log_lines(log)[1],
              "+ <STAMP> VELD Msg 1 to J\u00FCRGEN M\u00FCLLER (board 5 GR\u00FC\u00DFE): copy 2 into board 7 "
              "B\u00FCCHER; original deleted");
}

TEST(LogFile, AFailureIsLoggedWithItsConsoleTextAndTheMessagesThatStay)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string script;
        // Changes the board before the run; `dir` is its absolute path.
        std::function<void(const fs::path& dir)> damage;
        int level;
        // With DIR for the board directory.
        std::vector<std::string> lines;
    };
    const auto none = [](const fs::path&) {};
    const std::string netmail_script = "NAME John Doe, NODE 2:310/7\nFROMBOARD #5, NODE\n";
    const Case cases[] = {
        {"an unknown keyword", {"RUN.SCR"}, "NAME John Doe, NODE 2:310/7\nFOO bar\n", none, 4,
         {"+ <STAMP> VELD Begin, VELDORIN v1.0: script RUN.SCR in DIR",
          "! <STAMP> VELD Error in script file, line 2 -> command FOO: unknown!",
          ": <STAMP> VELD RUN.SCR:2: command FOO: unknown!",
          "+ <STAMP> VELD End, errorlevel 4: 0 messages forwarded"}},
        {"no script", {}, netmail_script, none, 6,
         {"+ <STAMP> VELD Begin, VELDORIN v1.0 in DIR", "! <STAMP> VELD Invalid amount of arguments!",
          ": <STAMP> VELD usage: veldorin SCRIPT (see veldorin --help)",
          "+ <STAMP> VELD End, errorlevel 6: 0 messages forwarded"}},
        // Room in MSGTXT.BBS for the first netmail's two blocks, not for the
        // second's: the first message stays forwarded.
        {"a message base that fills up", {"RUN.SCR"}, netmail_script,
         [](const fs::path& dir) { fs::resize_file(dir / "MSGTXT.BBS", 65533ull * 256); }, 3,
         {"+ <STAMP> VELD Begin, VELDORIN v1.0: script RUN.SCR in DIR",
          "+ <STAMP> VELD Msg 1 to JOHN DOE (board 5 GENERAL): netmail 3 to 2:310/7; original deleted",
          "! <STAMP> VELD file <MSGTXT.BBS> is too big!",
          ": <STAMP> VELD DIR/MSGTXT.BBS: holds 65535 blocks and the text needs 2; every block of a text must lie "
          "within the first 65536",
          "+ <STAMP> VELD End, errorlevel 3: 1 message forwarded"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir temp, logs;
        fixture::Board board = standard_board();
        for (int i = 0; i < 2; ++i) {
            fixture::Message m = message_to("John Doe");
            m.text = std::string(300, 't') + "\r";
            board.message(m);
        }
        prepare(temp, board, c.script);
        const fs::path dir = fs::canonical(temp.path());
        c.damage(dir);
        fixture::RunResult result = fixture::run_veldorin(dir, c.arguments, logging_to(logs / "fido.log"));
        EXPECT_EQ(result.exit_status, c.level) << result.output << result.errors;
        std::vector<std::string> expected;
        for (const std::string& line : c.lines)
            expected.push_back(with_directory(line, dir));
        EXPECT_EQ(log_lines(logs / "fido.log"), expected);
    }
}

TEST(LogFile, ALogThatCannotBeWrittenCostsOneLineAndNothingElse)
{
    fixture::TempDir reference;
    prepare_every_way(reference);
    fixture::RunResult without = run(reference);
    ASSERT_EQ(without.exit_status, 1);
    struct Case {
        const char* what;
        std::string log;  // with DIR for a directory of the test's own
        std::string line;
    };
    const Case cases[] = {
        {"a directory", "DIR", "DIR: Is a directory; no log is written"},
        {"in a directory that is not there", "DIR/missing/fido.log",
         "DIR/missing/fido.log: No such file or directory; no log is written"},
        {"a full disk", "/dev/full", "/dev/full: No space left on device; nothing more is logged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir, logs;
        prepare_every_way(dir);
        const fs::path where = fs::canonical(logs.path());
        fixture::RunResult result =
            fixture::run_veldorin(dir.path(), {"RUN.SCR"}, logging_to(with_directory(c.log, where)));
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(mask_stamps(result.output), mask_stamps(without.output));
        EXPECT_EQ(result.errors, "veldorin: " + with_directory(c.line, where) + "\n");
        EXPECT_EQ(fixture::snapshot(dir.path()), fixture::snapshot(reference.path()));
        fixture::expect_base_consistent(dir.path());
    }
}

// A log that is a file of the board, under any name or link, would damage
// the board or every later run: it is refused before a line goes in, and
// costs each writing program one line on standard error and nothing else.
TEST(LogFile, ALogThatIsAFileOfTheBoardCostsOneLineAndNothingElse)
{
    struct Program {
        const char* name;
        std::function<fixture::RunResult(const fs::path&, const fixture::RunOptions&)> run;
    };
    const Program programs[] = {
        {"veldorin", [](const fs::path& dir, const fixture::RunOptions& options) {
             return fixture::run_veldorin(dir, {"RUN.SCR"}, options);
         }},
        {"veldorin-repair", [](const fs::path& dir, const fixture::RunOptions& options) {
             return fixture::run_repair(dir, {}, options);
         }},
        {"veldorin-pack", [](const fs::path& dir, const fixture::RunOptions& options) {
             return fixture::run_pack(dir, {"--renumber"}, options);
         }},
    };
    // The board each program meets: for the tools, as a run left it, with a
    // netmail queue and a deleted original to pack away.
    const auto prepare_for = [](const Program& program, const fixture::TempDir& dir) {
        prepare_every_way(dir);
        fixture::write_file(dir / "LASTREAD.BBS", std::string(400, '\0'));
        if (std::string(program.name) != "veldorin") {
            ASSERT_EQ(run(dir).exit_status, 1);
        }
    };
    enum class Link { none, symbolic, hard };
    struct Case {
        // In the board directory, or the file a link elsewhere points at.
        std::string file;
        Link link;
        // What the refusal says the log is.
        std::string is;
        bool veldorin_only = false;
    };
    std::vector<Case> cases;
    for (const char* name : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS", "CONFIG.BBS",
                             "NETMAIL.BBS", "ECHOMAIL.BBS", "LASTREAD.BBS", "VELDORIN.JNL", "VELDORIN.J42",
                             "VELDORIN.LCK", "VELDORIN.LCK.4242.1.BBS"})
        cases.push_back({name, Link::none, std::string("the board's ") + name});
    cases.push_back({"msghdr.bbs", Link::none, "the board's MSGHDR.BBS"});
    cases.push_back({"MSGHDR.BBS", Link::symbolic, "the board's MSGHDR.BBS"});
    cases.push_back({"MSGHDR.BBS", Link::hard, "the board's MSGHDR.BBS"});
    // A link to a queue not there yet: the log would make the queue.
    cases.push_back({"ECHOMAIL.BBS", Link::symbolic, "the board's ECHOMAIL.BBS"});
    cases.push_back({"RUN.SCR", Link::none, "the script RUN.SCR", true});
    cases.push_back(
        {"export/john.txt", Link::none, "export/john.txt, the file of the script's FILE EXPORT\\JOHN.TXT", true});

    for (const Program& program : programs) {
        fixture::TempDir reference;
        prepare_for(program, reference);
        const fixture::RunResult without = program.run(reference.path(), {});
        for (const Case& c : cases) {
            if (c.veldorin_only && std::string(program.name) != "veldorin")
                continue;
            SCOPED_TRACE(std::string(program.name) + ", log " + c.file +
                         (c.link == Link::symbolic ? " by a symbolic link" : c.link == Link::hard ? " by a hard link" : ""));
            fixture::TempDir temp, elsewhere;
            prepare_for(program, temp);
            const fs::path dir = fs::canonical(temp.path());
            fs::path log = dir / c.file;
            if (c.link != Link::none) {
                log = fs::canonical(elsewhere.path()) / "fido.log";
                if (c.link == Link::symbolic)
                    fs::create_symlink(dir / c.file, log);
                else
                    fs::create_hard_link(dir / c.file, log);
            }
            fixture::RunResult with = program.run(dir, logging_to(log));
            EXPECT_EQ(with.exit_status, without.exit_status) << with.output << with.errors;
            EXPECT_EQ(mask_stamps(with.output), mask_stamps(without.output));
            EXPECT_EQ(with.errors, std::string(program.name) + ": " + log.string() + ": is " + c.is +
                                       ", which the log may not be; no log is written\n" + without.errors);
            EXPECT_EQ(fixture::snapshot(dir), fixture::snapshot(reference.path()));
            EXPECT_EQ(fixture::read_file(dir / "export" / "john.txt"),
                      fixture::read_file(reference / "export" / "john.txt"));
            fixture::expect_base_consistent(dir);
        }
    }

    // A run that fails on its script keeps the log off the FILE items read
    // before the failure too.
    const std::string failing = "NAME John Doe, FILE EXPORT\\JOHN.TXT, KEEP\nFOO bar\n";
    fixture::TempDir plain, temp;
    prepare(plain, every_way_board(), failing);
    prepare(temp, every_way_board(), failing);
    for (const fixture::TempDir* dir : {&plain, &temp}) {
        fs::create_directory(*dir / "export");
        fixture::write_file(*dir / "export" / "john.txt", std::string());
    }
    const fs::path dir = fs::canonical(temp.path());
    const fixture::RunResult without = run(plain);
    const fixture::RunResult with = fixture::run_veldorin(dir, {"RUN.SCR"}, logging_to(dir / "export" / "john.txt"));
    ASSERT_EQ(without.exit_status, 4) << without.output;
    EXPECT_EQ(with.exit_status, 4);
    EXPECT_EQ(mask_stamps(with.output), mask_stamps(without.output));
    EXPECT_EQ(with.errors, "veldorin: " + dir.string() +
                               "/export/john.txt: is export/john.txt, the file of the script's FILE EXPORT\\JOHN.TXT, "
                               "which the log may not be; no log is written\n" + without.errors);
    EXPECT_EQ(fixture::read_file(dir / "export" / "john.txt"), fixture::read_file(plain / "export" / "john.txt"));
}

// Each run appends its lines with one write each: lines of two runs may
// alternate, but none is cut by another.
TEST(LogFile, TwoRunsAtOnceWriteWholeLinesIntoOneLog)
{
    constexpr int MESSAGES = 400;
    fixture::TempDir first, second, logs;
    for (const auto& [dir, name] : {std::pair{&first, "John Doe"}, std::pair{&second, "Maria Schulz"}}) {
        fixture::Board board = standard_board();
        for (int i = 0; i < MESSAGES; ++i)
            board.message(message_to(name));
        prepare(*dir, board, "NAME " + std::string(name) + ", BOARD #6, KEEP\nFROMBOARD #5, BOARD\n");
    }
    const fs::path log = logs / "fido.log";
    fixture::RunResult one, two;
    std::thread running([&] { one = fixture::run_veldorin(first.path(), {"RUN.SCR"}, logging_to(log)); });
    two = fixture::run_veldorin(second.path(), {"RUN.SCR"}, logging_to(log));
    running.join();
    EXPECT_EQ(one.exit_status, 1) << one.errors;
    EXPECT_EQ(two.exit_status, 1) << two.errors;
    const std::regex message("\\+ <STAMP> VELD Msg [0-9]+ to (JOHN DOE|MARIA SCHULZ) \\(board 5 GENERAL\\): copy "
                             "[0-9]+ into board 6 PRIVMAIL; original kept, marked forwarded");
    int john = 0, maria = 0, begins = 0, ends = 0;
    for (const std::string& line : log_lines(log)) {
        std::smatch parts;
        if (std::regex_match(line, parts, message))
            ++(parts.str(1) == "JOHN DOE" ? john : maria);
        else if (line.rfind("+ <STAMP> VELD Begin, VELDORIN v1.0: script RUN.SCR in ", 0) == 0)
            ++begins;
        else if (line == "+ <STAMP> VELD End, errorlevel 1: " + std::to_string(MESSAGES) + " messages forwarded")
            ++ends;
        else
            ADD_FAILURE() << "not a whole line: " << line;
    }
    EXPECT_EQ(john, MESSAGES);
    EXPECT_EQ(maria, MESSAGES);
    EXPECT_EQ(begins, 2);
    EXPECT_EQ(ends, 2);
}

// Nothing but a forwarding run or a repair writes the log: not the preview,
// which writes nothing at all, nor a dry run, --help or --version.
TEST(LogFile, ThePreviewADryRunAndTheHelpWriteNone)
{
    fixture::TempDir dir, logs;
    prepare_every_way(dir);
    const fs::path log = logs / "fido.log";
    const fixture::RunOptions options = logging_to(log);
    const Snapshot before = snapshot(dir);

    fixture::DumpResult preview = fixture::run_preview(dir.path(), {"RUN.SCR"}, options);
    EXPECT_EQ(preview.exit_status, 1) << preview.errors;
    EXPECT_EQ(preview.errors, "");
    for (const char* option : {"--help", "--version"})
        EXPECT_EQ(fixture::run_veldorin(dir.path(), {option}, options).exit_status, 0);
    fixture::DumpResult dry = fixture::run_repair(dir.path(), {"--dry-run"}, options);
    EXPECT_EQ(dry.exit_status, 0) << dry.errors;
    EXPECT_FALSE(fs::exists(log));
    EXPECT_EQ(snapshot(dir), before);

    // Nor does any of them touch a log that is there.
    fixture::write_file(log, std::string("+ 05 Jan 07:05:09 BINK Begin\n"));
    fixture::run_preview(dir.path(), {"RUN.SCR"}, options);
    fixture::run_repair(dir.path(), {"--dry-run"}, options);
    EXPECT_EQ(fixture::read_text_file(log), "+ 05 Jan 07:05:09 BINK Begin\n");
}

TEST(LogFile, TheRepairLogsEachChangeItMade)
{
    fixture::TempDir dir, logs;
    fixture::Board board = standard_board();
    board.message(message_to("John Doe"));
    board.message(message_to("Maria Schulz"));
    board.write(dir.path());
    // A part record at the end of MSGIDX.BBS and a counter the index does
    // not bear out.
    fs::resize_file(dir / "MSGIDX.BBS", fs::file_size(dir / "MSGIDX.BBS") + 1);
    Bytes info = file_bytes(dir, "MSGINFO.BBS");
    put16(info, 4, 7);
    fixture::write_file(dir / "MSGINFO.BBS", info);
    const fs::path log = logs / "fido.log";

    fixture::DumpResult repair = fixture::run_repair(dir.path(), {}, logging_to(log));
    ASSERT_EQ(repair.exit_status, 1) << repair.output << repair.errors;
    fixture::expect_base_consistent(dir.path());
    std::vector<std::string> expected = {"+ <STAMP> VELD Begin, veldorin-repair 1.0 in " +
                                         fs::canonical(dir.path()).string()};
    std::istringstream printed(repair.output);
    std::string summary;
    for (std::string line; std::getline(printed, line);) {
        if (line.rfind("change: ", 0) == 0)
            expected.push_back("+ <STAMP> VELD " + line);
        else
            summary = line.substr(std::string("summary: ").size());
    }
    ASSERT_EQ(expected.size(), 3u) << repair.output;
    expected.push_back("+ <STAMP> VELD End, status 1: " + summary);
    EXPECT_EQ(log_lines(log), expected);
}

// A pack logs what it removed and mapped, not the kept messages that
// follow from it; a refusal is logged with its reasons; a dry run logs
// nothing.
TEST(LogFile, ThePackLogsWhatItRemovedAndWhatItRefused)
{
    fixture::PackBase base;
    base.messages = {fixture::PackMessage{}, fixture::PackMessage{2, 300}, fixture::PackMessage{3}};
    base.messages[0].gone = fixture::Gone::header_bit;
    base.first_number = 5;
    base.netmail = std::vector<std::uint16_t>{0, 2};
    fixture::TempDir dir, logs;
    fixture::write_pack_base(base, dir.path());
    const fs::path log = logs / "fido.log";
    const fixture::RunOptions options = logging_to(log);

    fixture::RunResult dry = fixture::run_pack(dir.path(), {"--dry-run"}, options);
    EXPECT_EQ(dry.exit_status, 1) << dry.errors;
    EXPECT_FALSE(fs::exists(log));

    fixture::RunResult packed = fixture::run_pack(dir.path(), {}, options);
    ASSERT_EQ(packed.exit_status, 1) << packed.output << packed.errors;
    const std::string begin = "+ <STAMP> VELD Begin, veldorin-pack 1.0 in " + fs::canonical(dir.path()).string();
    EXPECT_EQ(log_lines(log),
              (std::vector<std::string>{
                  begin,
                  ": <STAMP> VELD remove: position 0: number 5 on board 2, text blocks 0+1: marked deleted",
                  ": <STAMP> VELD counter: MSGINFO.BBS low_msg: 5 -> 6",
                  ": <STAMP> VELD counter: MSGINFO.BBS active_total: 3 -> 2",
                  ": <STAMP> VELD counter: MSGINFO.BBS board_active of board 2: 2 -> 1",
                  ": <STAMP> VELD queue: NETMAIL.BBS: 1 entry of removed messages dropped, 1 entry moved to new "
                  "positions (4 -> 2 bytes)",
                  "+ <STAMP> VELD End, status 1: 1 of 3 messages removed, MSGTXT.BBS 4 -> 3 blocks, numbers kept, "
                  "base packed"}))
        << packed.output;

    // Out of step: nothing is packed, and the log says why.
    fs::remove(log);
    fs::resize_file(dir / "MSGIDX.BBS", fs::file_size(dir / "MSGIDX.BBS") + 1);
    fixture::RunResult refused = fixture::run_pack(dir.path(), {}, options);
    ASSERT_EQ(refused.exit_status, 3) << refused.errors;
    std::vector<std::string> expected = {begin};
    std::istringstream complaints(refused.errors);
    for (std::string line; std::getline(complaints, line);)
        expected.push_back("! <STAMP> VELD " + line.substr(std::string("veldorin-pack: ").size()));
    ASSERT_GE(expected.size(), 3u) << refused.errors;
    expected.push_back("+ <STAMP> VELD End, status 3: nothing was packed");
    EXPECT_EQ(log_lines(log), expected);
}

}  // namespace
