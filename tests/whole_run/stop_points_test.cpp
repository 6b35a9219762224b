// A stop signal (SIGINT, SIGTERM, SIGHUP in turn) raised before each
// file-system call of veldorin, veldorin-pack and veldorin-repair, with the
// process's own stop signals caught as each program's main catches them.
// Whatever the call, until the log's end line is written the program ends as
// stopped: the tools with 128 + the signal, the base as it was (the change
// rolled back) or changed whole (past the commit), and a line on standard
// error that says which; veldorin by the signal, with what it finished
// kept. No journal is left, the base is consistent (or, for a repair
// rolled back, as damaged as it was), and the log ends with its end line.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "base_check.h"
#include "board_builder.h"
#include "faulty_file_system.h"
#include "in_process.h"
#include "pack/run_pack.h"
#include "pack_board.h"
#include "platform/console.h"
#include "platform/event_log.h"
#include "platform/posix_file_system.h"
#include "platform/stamps.h"
#include "platform/stop_signals.h"
#include "repair/run_repair.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

struct Ended {
    int status = -1;     // the tool's exit status, veldorin's errorlevel
    int stopped_by = 0;  // veldorin: the signal it is to end by
    std::string errors;  // standard error
};

// The texts of the log's lines, stamps taken off.
std::vector<std::string> log_texts(const fs::path& log)
{
    std::vector<std::string> texts;
    if (!fs::exists(log))
        return texts;
    const std::string bytes = fixture::read_text_file(log);
    std::size_t at = 0;
    for (std::size_t end; (end = bytes.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = bytes.substr(at, end - at);
        const std::size_t tag = line.find(" VELD ");
        texts.push_back(tag == std::string::npos ? line : line.substr(tag + 6));
    }
    return texts;
}

bool has_end_line(const fs::path& log)
{
    for (const std::string& text : log_texts(log))
        if (text.rfind("End,", 0) == 0)
            return true;
    return false;
}

// A board for each program: one whose run forwards a few messages every
// way, one with deleted mail to pack, one out of step to repair.
void write_forwarding_board(const fs::path& dir)
{
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(2, "General").area(3, "Copies");
    for (int i = 0; i < 3; ++i) {
        fixture::Message m;
        m.board = 2;
        m.text = "Message " + std::to_string(i) + "\r" + std::string(300, 'x') + "\r";
        board.message(m);
    }
    board.write(dir);
    fixture::write_file(dir / "S.SCR", std::string("NAME John Doe, NODE 2:310/7 BOARD #3 FILE JOHN.TXT\n"
                                                   "FROMBOARD #2, NODE BOARD FILE\n"));
}

void write_pack_board(const fs::path& dir)
{
    fixture::write_pack_base(fixture::representative_pack_base(), dir);
}

// A text block cut short at the end of MSGTXT.BBS and an addressee record
// that names somebody else: a cut and a rewrite.
void write_repair_board(const fs::path& dir)
{
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(2, "General");
    for (const char* to : {"John Doe", "Maria Schulz", "Anna Berger"}) {
        fixture::Message m;
        m.board = 2;
        m.to = to;
        m.text = std::string(300, 'x') + "\r";
        board.message(m);
    }
    board.write(dir);
    std::vector<unsigned char> text = fixture::read_file(dir / "MSGTXT.BBS");
    text.resize(text.size() + 100, 'y');
    fixture::write_file(dir / "MSGTXT.BBS", text);
    std::vector<unsigned char> addressees = fixture::read_file(dir / "MSGTOIDX.BBS");
    addressees[36 + 1] = 'X';
    fixture::write_file(dir / "MSGTOIDX.BBS", addressees);
}

Ended run_veldorin(const fs::path& dir, veldorin::FileSystem& files, const veldorin::StopRequest& stop,
                   veldorin::EventLog& log)
{
    fixture::InProcessOptions options;
    options.log = &log;
    options.stop = &stop;
    fixture::InProcessRun run = fixture::run_in_process(dir, files, options);
    return {run.level, run.stopped_by, run.notices};
}

Ended run_pack(const fs::path& dir, veldorin::FileSystem& files, const veldorin::StopRequest& stop,
               veldorin::EventLog& log)
{
    Ended ended;
    const std::string directory = dir.string();
    const char* argv[] = {"veldorin-pack", "--renumber", directory.c_str()};
    const veldorin::pack::PackOutput out{
        [](const std::string&) {},
        [&](const std::string& line) { ended.errors += "veldorin-pack: " + line + "\n"; }, &log};
    ended.status = veldorin::pack::pack_main(3, argv, files, out, &stop);
    return ended;
}

Ended run_repair(const fs::path& dir, veldorin::FileSystem& files, const veldorin::StopRequest& stop,
                 veldorin::EventLog& log)
{
    Ended ended;
    const std::string directory = dir.string();
    const char* argv[] = {"veldorin-repair", directory.c_str()};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ended.status = veldorin::repair::repair_main(2, argv, files, log, &stop);
    (void)testing::internal::GetCapturedStdout();
    ended.errors = testing::internal::GetCapturedStderr();
    return ended;
}

struct Program {
    const char* name;
    void (*write_board)(const fs::path&);
    Ended (*run)(const fs::path&, veldorin::FileSystem&, const veldorin::StopRequest&, veldorin::EventLog&);
    const char* done;  // the tool's word for its change: "packed"
};

const Program VELDORIN{"veldorin", write_forwarding_board, run_veldorin, nullptr};
const Program PACK{"veldorin-pack", write_pack_board, run_pack, "pack"};
const Program REPAIR{"veldorin-repair", write_repair_board, run_repair, "repair"};

// The program run once through `files`, its stop signals caught as its main
// catches them.
Ended run_once(const Program& program, const fs::path& dir, veldorin::FileSystem& files, const fs::path& log_path)
{
    veldorin::SystemClock clock;
    veldorin::Console complaints(nullptr);
    veldorin::EventLog log(log_path.string(), clock, complaints, program.name);
    const veldorin::StopSignals signals;
    return program.run(dir, files, signals, log);
}

void stop_at_every_call(const Program& program)
{
    veldorin::PosixFileSystem real;
    fixture::TempDir reference, logs;
    program.write_board(reference.path());
    const Files before = fixture::snapshot(reference.path());
    fixture::FaultPlan counting;
    Ended whole;
    {
        fixture::FaultyFileSystem counted(real, counting);
        whole = run_once(program, reference.path(), counted, logs / "reference.log");
    }
    ASSERT_EQ(whole.stopped_by, 0);
    ASSERT_EQ(whole.status, 1) << whole.errors;
    const Files done = fixture::snapshot(reference.path());
    fixture::expect_base_consistent(reference.path());
    ASSERT_GT(counting.operations, 20);

    int rolled_back = 0, made_whole = 0;
    for (long k = 1; k <= counting.operations; ++k) {
        const int signal = std::vector<int>{SIGINT, SIGTERM, SIGHUP}[static_cast<std::size_t>(k % 3)];
        const std::string name = veldorin::signal_name(signal);
        fixture::TempDir dir;
        program.write_board(dir.path());
        const fs::path log = logs / ("run" + std::to_string(k) + ".log");
        bool ended_first = false;
        fixture::FaultPlan plan;
        plan.fail_at = k;
        plan.act = [&] {
            ended_first = has_end_line(log);
            std::raise(signal);
        };
        Ended ended;
        {
            fixture::FaultyFileSystem faulty(real, plan);
            ended = run_once(program, dir.path(), faulty, log);
        }
        SCOPED_TRACE(name + " before call " + std::to_string(k) + " (" + plan.failed_operation + " " +
                     plan.failed_path + ")\n" + ended.errors);
        EXPECT_FALSE(fs::exists(dir / "VELDORIN.JNL"));
        const std::vector<std::string> texts = log_texts(log);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front().rfind("Begin, ", 0), 0u) << texts.front();
        if (ended_first) {
            // Too late to stop anything: the program was through.
            EXPECT_EQ(ended.status, whole.status);
            EXPECT_EQ(ended.stopped_by, 0);
            EXPECT_TRUE(fixture::snapshot(dir.path()) == done);
            continue;
        }
        const std::string& end = texts.back();
        if (program.done == nullptr) {
            fixture::expect_base_consistent(dir.path());
            // veldorin keeps what it finished; a second run does the rest.
            EXPECT_EQ(ended.stopped_by, signal);
            EXPECT_NE(ended.errors.find("veldorin: stopped by " + name), std::string::npos);
            const std::regex kept_line("at a message boundary; the (1 message forwarded before it is|(0|[2-9]|[1-9][0-9]+) "
                                       "messages forwarded before it are) kept\n");
            if (ended.errors.find("at a message boundary") != std::string::npos) {
                EXPECT_TRUE(std::regex_search(ended.errors, kept_line)) << ended.errors;
            }
            EXPECT_EQ(end.rfind("End, stopped by " + name + ": ", 0), 0u) << end;
            fixture::InProcessRun second = fixture::run_in_process(dir.path());
            EXPECT_EQ(second.stopped_by, 0);
            EXPECT_TRUE(fixture::snapshot(dir.path()) == done);
            continue;
        }
        EXPECT_EQ(ended.status, 128 + signal);
        const std::string stop = std::string(program.name) + ": stopped by " + name;
        const std::string tool_word = program.done;
        if (fixture::snapshot(dir.path()) == before) {
            ++rolled_back;
            EXPECT_NE(ended.errors.find(stop + ": nothing was " + tool_word + "ed, the base is as it was\n"),
                      std::string::npos);
            EXPECT_EQ(end, "End, status " + std::to_string(128 + signal) + ": stopped by " + name +
                               ", nothing was " + tool_word + "ed");
        } else {
            ++made_whole;
            EXPECT_TRUE(fixture::snapshot(dir.path()) == done) << "neither as it was nor " << tool_word << "ed";
            EXPECT_NE(ended.errors.find(stop + " after the " + tool_word + " was committed: "), std::string::npos);
            EXPECT_EQ(end.rfind("End, status " + std::to_string(128 + signal) + ": stopped by " + name + " after the " +
                                    tool_word + ": ",
                                0),
                      0u)
                << end;
        }
    }
    if (program.done != nullptr) {
        // The points before the change and those after the commit were both met.
        EXPECT_GT(rolled_back, 0);
        EXPECT_GT(made_whole, 0);
    }
}

TEST(StopPoints, ForwardingRunStopsAtEveryCall) { stop_at_every_call(VELDORIN); }

TEST(StopPoints, PackIsRolledBackOrMadeWholeAtEveryCall) { stop_at_every_call(PACK); }

TEST(StopPoints, RepairIsRolledBackOrMadeWholeAtEveryCall) { stop_at_every_call(REPAIR); }

}  // namespace
