// A run whose console reader has gone away still does the whole job and leaves the base consistent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include "base_check.h"
#include "board_builder.h"
#include "emulator.h"
#include "run_binary.h"

namespace {

TEST(ConsoleGone, ClosedPipeDoesNotEndTheRun)
{
    fixture::TempDir dir;
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(2, "General");
    for (int i = 0; i < 200; ++i) {
        fixture::Message m;
        m.board = 2;
        m.text = "Message " + std::to_string(i) + "\r";
        board.message(m);
    }
    board.write(dir.path());
    fixture::write_file(dir / "S.SCR", std::string("NAME John Doe, NODE 2:310/7 FILE JOHN.TXT\n"
                                                   "FROMBOARD #2, NODE FILE\n"));

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);  // nobody reads: every console write meets a broken pipe
    const fixture::Launch launch(VELDORIN_BINARY_FOR_TESTS, "veldorin", {"S.SCR"}, fixture::current_environment());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        if (chdir(dir.path().c_str()) != 0)
            _exit(127);
        launch.exec();
        _exit(127);
    }
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);

    fixture::Base base = fixture::read_base(dir.path());
    EXPECT_EQ(base.index.size(), 400u);
    EXPECT_EQ(base.active_total, 200);
    fixture::expect_base_consistent(dir.path());
}

}  // namespace
