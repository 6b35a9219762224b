// Runs a command in a board directory and watches, as another program that
// opens the base without its lock would, whether MSGIDX.BBS, MSGHDR.BBS and
// MSGTOIDX.BBS hold the same number of whole records (3, 187 and 36 bytes).
// Such a program refuses the base as damaged while they differ; this tells
// for how much of the command's run, and for how long at a stretch.
//
// Usage: step_watch REPORT DIRECTORY COMMAND [ARGUMENT...]
// The command runs in DIRECTORY with this program's standard streams; this
// program looks at the three sizes as often as it can (each look a few
// microseconds) until the command ends, and writes one line into the file
// REPORT:
//   SHARE LONGEST_MS RUN_MS STRETCHES LOOKS
// the percentage of the run out of step, the longest stretch out of step in
// milliseconds, the run's length, how many stretches there were and how many
// looks were taken. It ends with the command's exit status, or 125 when it
// could not run it.
//
// Each look's state is taken to hold until the next look, so a stretch is
// measured to within one look; stretches shorter than a look may go unseen,
// as they would by the other program.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

long long records(const std::string& path, long long size_of_record)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return 0;
    return static_cast<long long>(status.st_size) / size_of_record;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: step_watch REPORT DIRECTORY COMMAND [ARGUMENT...]\n");
        return 125;
    }
    const std::string directory = argv[2];
    const std::string index = directory + "/MSGIDX.BBS";
    const std::string headers = directory + "/MSGHDR.BBS";
    const std::string addressees = directory + "/MSGTOIDX.BBS";
    const auto in_step = [&] {
        const long long count = records(index, 3);
        return records(headers, 187) == count && records(addressees, 36) == count;
    };

    const Clock::time_point start = Clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("step_watch: fork");
        return 125;
    }
    if (child == 0) {
        if (::chdir(directory.c_str()) != 0) {
            std::perror("step_watch: chdir");
            ::_exit(125);
        }
        ::execvp(argv[3], argv + 3);
        std::perror("step_watch: exec");
        ::_exit(125);
    }

    Clock::duration out{}, longest{}, stretch{};
    long long stretches = 0, looks = 0;
    bool steady = in_step();
    if (!steady)
        ++stretches;
    Clock::time_point since = Clock::now();
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        const bool now_steady = in_step();
        const Clock::time_point now = Clock::now();
        ++looks;
        if (!steady) {
            out += now - since;
            stretch += now - since;
        }
        if (steady && !now_steady) {
            stretch = {};
            ++stretches;
        }
        if (!steady && (now_steady || ended == child) && stretch > longest)
            longest = stretch;
        steady = now_steady;
        since = now;
        if (ended == child || ended < 0)
            break;
    }
    const Clock::duration run = since - start;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr) {
        std::perror("step_watch: report");
        return 125;
    }
    std::fprintf(report, "%.2f %.3f %.1f %lld %lld\n", run.count() > 0 ? 100.0 * ms(out) / ms(run) : 0.0,
                 ms(longest), ms(run), stretches, looks);
    if (std::fclose(report) != 0) {
        std::perror("step_watch: report");
        return 125;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
