// The record of a run beside its console: each message forwarded, every way
// it went with its destination, and whether its original was kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "board_builder.h"
#include "forward/report.h"
#include "platform/console.h"
#include "platform/posix_file_system.h"
#include "run/run_program.h"
#include "representative_job.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

// Keeps a copy of each message the run reports, in the order of the calls. The test looks at them
// only after run_program has returned, so it does not depend on how long the object behind the
// reference lives.
class Collected final : public veldorin::RunReport {
public:
    void forwarded(const veldorin::ForwardedMessage& message) override { messages.push_back(message); }
    std::vector<veldorin::ForwardedMessage> messages;
};

// One line a message, as a sysop would read it.
std::string shown(const veldorin::ForwardedMessage& m)
{
    std::string line = std::to_string(m.number) + "@" + std::to_string(m.board) + " " + m.board_name + " " +
                       m.addressee + " from " + m.sender + ":";
    // Each way adds one piece ended by a semicolon, in the order it was recorded, so the expected
    // lines fix the order of the ways as well.
    for (const veldorin::ForwardedWay& way : m.ways) {
        switch (way.kind) {
        case veldorin::ForwardedWay::Kind::netmail:
            line += " netmail " + std::to_string(way.number) + " to " + std::to_string(way.address.zone) + ":" +
                    std::to_string(way.address.net) + "/" + std::to_string(way.address.node) + "." +
                    std::to_string(way.address.point) + ";";
            break;
        case veldorin::ForwardedWay::Kind::copy:
            line += " copy " + std::to_string(way.number) + " to #" + std::to_string(way.board) + " " +
                    way.board_name + ";";
            break;
        case veldorin::ForwardedWay::Kind::file:
            line += " file " + way.path + " = " + way.system_path + ";";
            break;
        }
    }
    return line + (m.kept ? " kept" : " deleted");
}

TEST(RunReport, TellsEveryWayOfEveryMessageForwardedAndWhatBecameOfIt)
{
    fixture::TempDir dir;
    fixture::write_representative_job(dir.path());
    const fs::path before = fs::current_path();
    // S.SCR is named without a directory, so the job's directory has to be the working directory
    // during the run.
    fs::current_path(dir.path());
    veldorin::PosixFileSystem files;
    veldorin::Console console(nullptr);
    Collected report;
    veldorin::RunEnvironment environment{files};
    environment.report = &report;
    const char* argv[] = {"veldorin", "S.SCR"};
    int level = veldorin::run_program(2, argv, console, environment);
    // The working directory belongs to the whole process. It is put back before the first
    // assertion, because a failing ASSERT_EQ leaves the test at once and would skip this line.
    fs::current_path(before);
    ASSERT_EQ(level, 1) << console.captured();
    std::vector<std::string> lines;
    for (const veldorin::ForwardedMessage& m : report.messages)
        lines.push_back(shown(m));
    // The order counts: board 2 comes first, then 1, then 3. The new numbers run on from 8 to 12
    // across the messages; message 4 takes 10 and 11, the file ways take none, and so message 6
    // gets 12.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "1@2 GENERAL JOHN DOE from SYSOP: netmail 8 to 2:310/7.0; kept",
                         "3@2 GENERAL MARIA SCHULZ from SYSOP: copy 9 to #4 PRIVMAIL; file SHARED.TXT = SHARED.TXT; deleted",
                         "4@2 GENERAL ANNA BERGER from SYSOP: netmail 10 to 2:310/9.2; copy 11 to #4 PRIVMAIL; file "
                         "ANNA.TXT = ANNA.TXT; deleted",
                         "7@2 GENERAL PETER PAN from SYSOP: file SHARED.TXT = SHARED.TXT; deleted",
                         "5@1 NETMAIL PETER PAN from SYSOP: file SHARED.TXT = SHARED.TXT; deleted",
                         "6@3 SYSOP JOHN DOE from SYSOP: netmail 12 to 2:310/7.0; kept",
                     }));
}

}  // namespace
