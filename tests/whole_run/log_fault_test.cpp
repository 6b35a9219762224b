// The log tells the truth however a run ends: with every file operation of a
// representative job made to fail in turn, the run with a log gives the
// console, errorlevel and files of the run without one, and its End line
// counts exactly the originals that stay forwarded (none when the run was
// taken back whole). The clock is handed in, so the stamps are known.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board_builder.h"
#include "faulty_file_system.h"
#include "in_process.h"
#include "platform/console.h"
#include "platform/event_log.h"
#include "platform/posix_file_system.h"
#include "platform/stop_signals.h"
#include "run/run_program.h"
#include "records/board_files.h"
#include "representative_job.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

class FixedClock final : public veldorin::Clock {
public:
    std::tm local_now() const override
    {
        std::tm moment{};
        moment.tm_mday = 5;
        moment.tm_mon = 0;
        moment.tm_year = 94;
        moment.tm_hour = 7;
        moment.tm_min = 5;
        moment.tm_sec = 9;
        return moment;
    }
};

struct Outcome {
    fixture::InProcessRun run;
    std::map<std::string, std::string> files;
};

// The job in a fresh directory, failing its operation `fail_at`; with a log
// when one is given.
Outcome run_job(long fail_at, veldorin::EventLog* log)
{
    fixture::TempDir dir;
    fixture::write_representative_job(dir.path());
    veldorin::PosixFileSystem real;
    fixture::FaultPlan plan;
    plan.fail_at = fail_at;
    fixture::FaultyFileSystem faulty(real, plan);
    Outcome outcome;
    outcome.run = fixture::run_in_process(dir.path(), faulty, {.log = log});
    outcome.files = fixture::snapshot(dir.path());
    // The notes name the directory, which is each run's own.
    const std::string path = dir.path().string();
    std::string& notices = outcome.run.notices;
    for (std::size_t at = notices.find(path); at != std::string::npos; at = notices.find(path, at))
        notices.replace(at, path.size(), "DIR");
    return outcome;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The originals of the job (positions 0 to 6) that a run marked forwarded
// or deleted.
int originals_disposed_of(const std::map<std::string, std::string>& before,
                          const std::map<std::string, std::string>& after)
{
    int changed = 0;
    for (int position = 0; position < 7; ++position) {
        const auto record = [&](const std::map<std::string, std::string>& files, const char* name, std::size_t size) {
            const std::string& bytes = files.at(name);
            return bytes.substr(static_cast<std::size_t>(position) * size, size);
        };
        if (record(before, "MSGIDX.BBS", 3) != record(after, "MSGIDX.BBS", 3) ||
            record(before, "MSGHDR.BBS", 187) != record(after, "MSGHDR.BBS", 187))
            ++changed;
    }
    return changed;
}

TEST(LogUnderFaults, TheRunIsTheSameAndTheEndLineCountsWhatStaysForwarded)
{
    const std::map<std::string, std::string> initial = [] {
        fixture::TempDir fresh;
        fixture::write_representative_job(fresh.path());
        return fixture::snapshot(fresh.path());
    }();
    fixture::TempDir logs;
    const FixedClock clock;
    veldorin::Console complaints(nullptr);
    long operations = 0;
    {
        fixture::TempDir dir;
        fixture::write_representative_job(dir.path());
        veldorin::PosixFileSystem real;
        fixture::FaultPlan counting;
        fixture::FaultyFileSystem faulty(real, counting);
        ASSERT_EQ(fixture::run_in_process(dir.path(), faulty).level, 1);
        operations = counting.operations;
    }
    int taken_back = 0;
    for (long k = 0; k <= operations; ++k) {
        SCOPED_TRACE("operation " + std::to_string(k));
        const fs::path path = logs / ("run" + std::to_string(k) + ".log");
        veldorin::EventLog log(path.string(), clock, complaints, "veldorin");
        Outcome without = run_job(k, nullptr);
        Outcome with = run_job(k, &log);
        EXPECT_EQ(with.run.level, without.run.level);
        EXPECT_EQ(fixture::mask_stamps(with.run.console), fixture::mask_stamps(without.run.console));
        EXPECT_EQ(with.run.notices, without.run.notices);
        EXPECT_EQ(with.files, without.files);

        const std::vector<std::string> lines = lines_of(fixture::read_text_file(path));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front().rfind("+ 05 Jan 07:05:09 VELD Begin, VELDORIN v1.0: script S.SCR in ", 0), 0u)
            << lines.front();
        const std::string end = "+ 05 Jan 07:05:09 VELD End, errorlevel " + std::to_string(with.run.level) + ": ";
        ASSERT_EQ(lines.back().rfind(end, 0), 0u) << lines.back();
        const int counted = std::stoi(lines.back().substr(end.size()));
        int told = 0;
        for (const std::string& line : lines) {
            told += line.rfind("+ 05 Jan 07:05:09 VELD Msg ", 0) == 0;
            EXPECT_TRUE(line.rfind("+ 05 Jan 07:05:09 VELD ", 0) == 0 || line.rfind("! 05 Jan 07:05:09 VELD ", 0) == 0 ||
                        line.rfind(": 05 Jan 07:05:09 VELD ", 0) == 0)
                << line;
        }
        // A failure is logged with its console text, once.
        int errors = 0;
        for (const std::string& line : lines) {
            if (line.rfind("! ", 0) != 0)
                continue;
            ++errors;
            std::string failure_text = "\n";
            failure_text.append(line, 23);
            failure_text += "\n\nProgram terminated";
            EXPECT_NE(with.run.console.find(failure_text), std::string::npos) << line;
        }
        EXPECT_EQ(errors, with.run.level > 1 ? 1 : 0);
        // Left for the next run to roll back, the run's changes do not stay.
        if (with.files.count(veldorin::JOURNAL_FILE_NAME) != 0) {
            EXPECT_EQ(counted, 0);
        } else {
            EXPECT_EQ(counted, originals_disposed_of(initial, with.files));
        }
        if (counted != told) {
            EXPECT_EQ(counted, 0);
            ++taken_back;
        }
        EXPECT_EQ(complaints.captured(), "");
        if (::testing::Test::HasFailure())
            break;
    }
    // Some failures take the whole run back after messages were told of.
    EXPECT_GT(taken_back, 0);
}

// Asks the run to stop once it has been asked `after` times.
class StopLater final : public veldorin::StopRequest {
public:
    explicit StopLater(int after) : after_(after) {}
    int pending() const override { return ++asked_ > after_ ? SIGTERM : 0; }

private:
    int after_;
    mutable int asked_ = 0;
};

TEST(LogUnderFaults, AStoppedRunEndsWithTheSignalAndWhatItForwarded)
{
    fixture::TempDir dir, logs;
    fixture::write_representative_job(dir.path());
    const fs::path log_path = logs / "fido.log";
    const FixedClock clock;
    veldorin::Console console(nullptr), notices(nullptr);
    veldorin::EventLog log(log_path.string(), clock, notices, "veldorin");
    notices.copy_lines_to(log, "veldorin: ");
    veldorin::PosixFileSystem files;
    StopLater stop(3);
    veldorin::RunEnvironment environment{files};
    environment.notices = &notices;
    environment.stop = &stop;
    environment.log = &log;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const char* argv[] = {"veldorin", "S.SCR"};
    veldorin::run_program(2, argv, console, environment);
    fs::current_path(before);
    ASSERT_EQ(environment.stopped_by, SIGTERM) << console.captured();
    const std::vector<std::string> lines = lines_of(fixture::read_text_file(log_path));
    ASSERT_GE(lines.size(), 3u);
    const long told = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("+ 05 Jan 07:05:09 VELD Msg ", 0) == 0;
    });
    EXPECT_GT(told, 0);
    EXPECT_LT(told, 6);
    EXPECT_EQ(lines.back(), "+ 05 Jan 07:05:09 VELD End, stopped by SIGTERM: " + std::to_string(told) + " message" +
                                (told == 1 ? "" : "s") + " forwarded");
    // The run's note on standard error is in the log as a detail.
    ASSERT_EQ(static_cast<std::size_t>(told) + 3, lines.size());
    EXPECT_EQ(": 05 Jan 07:05:09 VELD " + notices.captured().substr(10, notices.captured().size() - 11),
              lines[lines.size() - 2]);
}

}  // namespace
