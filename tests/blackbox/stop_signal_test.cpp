// Ctrl-C and termination in the middle of a run: the run stops at the next
// message boundary, commits what it finished, says so, and ends by the
// signal; a second run then finishes the job exactly as one run would.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "base_check.h"
#include "board_builder.h"
#include "emulator.h"
#include "engine_fixture.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

void write_board(const fs::path& dir)
{
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(2, "General").area(3, "Copies");
    for (int i = 0; i < 1500; ++i) {
        fixture::Message m;
        m.board = 2;
        m.text = "Message " + std::to_string(i) + "\r" + std::string(600, 'x') + "\r";
        board.message(m);
    }
    board.write(dir);
    fixture::write_file(dir / "S.SCR", std::string("NAME John Doe, NODE 2:310/7 BOARD #3 FILE JOHN.TXT\n"
                                                   "FROMBOARD #2, NODE BOARD FILE\n"));
}

using fixture::snapshot;

struct Stopped {
    int status = 0;
    std::string output;
};

// Runs veldorin in `dir` and sends `signal` after `delay_us`.
Stopped run_and_signal(const fs::path& dir, int signal, int delay_us)
{
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    const fixture::Launch launch(VELDORIN_BINARY_FOR_TESTS, "veldorin", {"S.SCR"}, fixture::current_environment());
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        launch.exec();
        _exit(127);
    }
    close(out[1]);
    usleep(static_cast<useconds_t>(delay_us));
    kill(pid, signal);
    Stopped stopped;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        stopped.output.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    waitpid(pid, &stopped.status, 0);
    return stopped;
}

TEST(StopSignal, EndsTheRunAtAMessageBoundaryAndASecondRunFinishesIt)
{
    fixture::TempDir reference;
    write_board(reference.path());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(fixture::run_veldorin(reference.path(), {"S.SCR"}).exit_status, 1);
    // The signals come at fractions of what one whole run takes here, so
    // that a slow build (sanitizers, a loaded machine) is still stopped in
    // its pass.
    const long whole_us = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
    const std::map<std::string, std::string> finished = snapshot(reference.path());

    const std::regex stopped_tail(
        "(\nProcess of forwarding mail stopped by (SIGTERM|SIGINT) at   <DATE>   <TIME>\n"
        "Total amount of messages being forwarded: ([0-9]+)\n\\+{79}\n)$");
    int stopped_in_pass = 0;
    for (int signal : {SIGTERM, SIGINT}) {
        for (long percent : {0L, 5L, 15L, 30L, 50L, 80L}) {
            const int delay_us = static_cast<int>(whole_us * percent / 100);
            SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(delay_us) + " us");
            fixture::TempDir dir;
            write_board(dir.path());
            const std::map<std::string, std::string> before = snapshot(dir.path());
            Stopped run = run_and_signal(dir.path(), signal, delay_us);
            std::string output = fixture::mask_stamps(run.output);

            if (WIFEXITED(run.status)) {
                // The signal came after the run had ended.
                EXPECT_EQ(WEXITSTATUS(run.status), 1);
                EXPECT_EQ(snapshot(dir.path()), finished);
                continue;
            }
            ASSERT_TRUE(WIFSIGNALED(run.status));
            EXPECT_EQ(WTERMSIG(run.status), signal);
            fixture::expect_base_consistent(dir.path());
            EXPECT_FALSE(fs::exists(dir / "VELDORIN.JNL"));
            std::smatch tail;
            if (std::regex_search(output, tail, stopped_tail)) {
                ++stopped_in_pass;
                EXPECT_EQ(tail[2].str(), signal == SIGTERM ? "SIGTERM" : "SIGINT");
                // Every message counted is forwarded whole: its netmail and
                // copy indexed, its block in the export file, its original
                // deleted.
                int forwarded = std::stoi(tail[3].str());
                fixture::Base base = fixture::read_base(dir.path());
                EXPECT_EQ(base.index.size(), 1500u + 2u * static_cast<unsigned>(forwarded));
                EXPECT_EQ(base.active_total, 1500 + forwarded);
                // A run stopped before it forwarded anything takes back the
                // empty file its FILE item made.
                EXPECT_EQ(fs::exists(dir / "JOHN.TXT"), forwarded > 0);
                std::string export_text = forwarded > 0 ? fixture::read_text_file(dir / "JOHN.TXT") : "";
                std::size_t blocks = 0;
                for (std::size_t at = 0; (at = export_text.find(std::string(79, '=') + "\r\n", at)) != std::string::npos;
                     ++at)
                    ++blocks;
                EXPECT_EQ(blocks, static_cast<std::size_t>(forwarded));
            } else {
                // Killed before its handlers were set, while the script was
                // read: nothing of the base was touched.
                EXPECT_EQ(output.find("Processing board"), std::string::npos) << output;
                std::map<std::string, std::string> after = snapshot(dir.path());
                after.erase("JOHN.TXT");
                std::map<std::string, std::string> untouched = before;
                untouched.erase("JOHN.TXT");
                EXPECT_EQ(after, untouched);
            }

            fixture::RunResult second = fixture::run_veldorin(dir.path(), {"S.SCR"});
            EXPECT_TRUE(second.exit_status == 0 || second.exit_status == 1) << second.output;
            EXPECT_EQ(snapshot(dir.path()), finished);
        }
    }
    EXPECT_GT(stopped_in_pass, 2);
}

}  // namespace
