// Numbers of the script that the language reads as another value than the
// one written (modulo 65536, a zone as one byte, three digits of a board
// number): each is said in one line on standard error, and the run is in
// every console byte, file byte and errorlevel the run of the script with
// the number as it is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

using namespace engine;
using fixture::mask_stamps;
namespace fs = std::filesystem;

// The standard board, with a board 123 for the board numbers, and mail for
// John Doe on board 5.
fixture::Board numbers_board()
{
    fixture::Board board = standard_board();
    board.area(123, "Big").message(message_to("John Doe")).message(message_to("Nobody Else"));
    return board;
}

struct Outcome {
    int status = -1;
    std::string console;
    Snapshot files;
    std::string errors;
};

Outcome run_in(const fixture::TempDir& dir, const std::string& script,
               const fixture::RunOptions& options = fixture::RunOptions())
{
    prepare(dir, numbers_board(), script);
    fixture::RunResult result = fixture::run_veldorin(dir.path(), {"RUN.SCR"}, options);
    Outcome outcome{result.exit_status, mask_stamps(result.output), snapshot(dir), result.errors};
    // The scripts differ in the number written and nothing else matters.
    outcome.files.erase("RUN.SCR");
    return outcome;
}

const std::string MODULO = " (numbers are taken modulo 65536)";
const std::string ONE_BYTE = " (a zone is one byte)";
const std::string THREE_DIGITS = " (only the first three digits of a board number are read)";

std::string warning(int line, const std::string& text)
{
    return "veldorin: RUN.SCR:" + std::to_string(line) + ": " + text + "\n";
}

TEST(WrappedNumbers, EachIsToldOnceAndTheRunIsThatOfTheNumberRead)
{
    struct Case {
        std::string script;
        // The same script with each number as the language reads it.
        std::string as_read;
        std::string warnings;
    };
    const std::string from = "FROMBOARD #5, NODE BOARD\n";
    const Case cases[] = {
        // Node, net and point parts, at 65535 + 1, 65535 + 2 and beyond.
        {"NAME John Doe, NODE 2:310/65536\n" + from, "NAME John Doe, NODE 2:310/0\n" + from,
         warning(1, "65536 in NODE 2:310/65536 is read as node 0" + MODULO)},
        {"NAME John Doe, NODE 2:310/65537\n" + from, "NAME John Doe, NODE 2:310/1\n" + from,
         warning(1, "65537 in NODE 2:310/65537 is read as node 1" + MODULO)},
        {"NAME John Doe, NODE 2:70000/7\n" + from, "NAME John Doe, NODE 2:4464/7\n" + from,
         warning(1, "70000 in NODE 2:70000/7 is read as net 4464" + MODULO)},
        {"NAME John Doe, NODE 65537/7\n" + from, "NAME John Doe, NODE 1/7\n" + from,
         warning(1, "65537 in NODE 65537/7 is read as net 1" + MODULO)},
        {"NAME John Doe, NODE 2:310/7.65539\n" + from, "NAME John Doe, NODE 2:310/7.3\n" + from,
         warning(1, "65539 in NODE 2:310/7.65539 is read as point 3" + MODULO)},
        // The zone is the low byte: 256 and 65536 are refused as zone 0
        // (see the faults), 300 is zone 44.
        {"NAME John Doe, NODE 300:310/7\n" + from, "NAME John Doe, NODE 44:310/7\n" + from,
         warning(1, "300 in NODE 300:310/7 is read as zone 44" + ONE_BYTE)},
        {"NAME John Doe, NODE 65538:7\n" + from, "NAME John Doe, NODE 2:7\n" + from,
         warning(1, "65538 in NODE 65538:7 is read as zone 2" + ONE_BYTE)},
        // One line for each number, in the order written.
        {"NAME John Doe, NODE 300:70000/65543.65539 BOARD #6\n" + from,
         "NAME John Doe, NODE 44:4464/7.3 BOARD #6\n" + from,
         warning(1, "300 in NODE 300:70000/65543.65539 is read as zone 44" + ONE_BYTE) +
             warning(1, "70000 in NODE 300:70000/65543.65539 is read as net 4464" + MODULO) +
             warning(1, "65543 in NODE 300:70000/65543.65539 is read as node 7" + MODULO) +
             warning(1, "65539 in NODE 300:70000/65543.65539 is read as point 3" + MODULO)},
        // Groups of NAME and FROMBOARD, a sign included.
        {"NAME John Doe @65537, NODE 7\nFROMBOARD #5 @1, NODE\n", "NAME John Doe @1, NODE 7\nFROMBOARD #5 @1, NODE\n",
         warning(1, "65537 in @65537 is read as group 1" + MODULO)},
        {"NAME John Doe @3, NODE 7\nFROMBOARD #5 @4 @-65533, NODE\n",
         "NAME John Doe @3, NODE 7\nFROMBOARD #5 @4 @3, NODE\n",
         warning(2, "-65533 in @-65533 is read as group 3" + MODULO)},
        {"NAME John Doe @65736, NODE 7\nFROMBOARD #5 @200, NODE\n",
         "NAME John Doe @200, NODE 7\nFROMBOARD #5 @200, NODE\n",
         warning(1, "65736 in @65736 is read as group 200" + MODULO)},
        // The point net decides how netmail into it is addressed.
        {"POINTNET 70000\nNAME John Doe, NODE 4464/7\n" + from, "POINTNET 4464\nNAME John Doe, NODE 4464/7\n" + from,
         warning(1, "70000 in POINTNET 70000 is read as 4464" + MODULO)},
        {"POINTNET 65537 ; the point net\nNAME John Doe, NODE 1/7\n" + from,
         "POINTNET 1\nNAME John Doe, NODE 1/7\n" + from,
         warning(1, "65537 in POINTNET 65537 is read as 1" + MODULO)},
        // A board number is three digits: #1234 is board 123.
        {"NAME John Doe, BOARD #1234\nFROMBOARD #5, BOARD\n", "NAME John Doe, BOARD #123\nFROMBOARD #5, BOARD\n",
         warning(1, "#1234 is read as board #123" + THREE_DIGITS)},
        {"NAME John Doe, BOARD #6\nFROMBOARD #0055, BOARD\n", "NAME John Doe, BOARD #6\nFROMBOARD #5, BOARD\n",
         warning(2, "#0055 is read as board #5" + THREE_DIGITS)},
        // Numbers read as written are not said: the largest of each kind,
        // and leading zeros.
        {"POINTNET 32767\nNAME John Doe @200, NODE 255:32767/32767.32767 BOARD #007\nFROMBOARD #005 @00200, NODE "
         "BOARD\n",
         "", ""},
        {"POINTNET +00031004\nNAME John Doe @+1 @01, NODE 000002:000310/000007\nFROMBOARD #5, NODE\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        fixture::TempDir written_dir, read_dir;
        const Outcome written = run_in(written_dir, c.script);
        EXPECT_EQ(written.status, 1) << written.errors;
        EXPECT_EQ(written.errors, c.warnings);
        if (c.as_read.empty())
            continue;
        const Outcome read = run_in(read_dir, c.as_read);
        EXPECT_EQ(read.errors, "");
        EXPECT_EQ(written.status, read.status);
        EXPECT_EQ(written.console, read.console);
        EXPECT_EQ(written.files, read.files);
        fixture::expect_base_consistent(written_dir.path());
    }
}

// The warnings reach the log as the run's other notes do, and the preview
// says them under its own name.
TEST(WrappedNumbers, TheLogAndThePreviewSayThemToo)
{
    const std::string script = "NAME John Doe @1, NODE 2:70000/7\nFROMBOARD #5 @65537, NODE\n";
    const std::string net = "RUN.SCR:1: 70000 in NODE 2:70000/7 is read as net 4464" + MODULO;
    const std::string group = "RUN.SCR:2: 65537 in @65537 is read as group 1" + MODULO;

    fixture::TempDir dir, logs;
    const fs::path log = logs / "veldorin.log";
    fixture::RunOptions logging;
    logging.environment = {"VELDORIN_LOG=" + log.string()};
    const Outcome logged = run_in(dir, script, logging);
    EXPECT_EQ(logged.status, 1);
    EXPECT_EQ(logged.errors, "veldorin: " + net + "\nveldorin: " + group + "\n");
    // Each as a detail line, ": DD Mon HH:MM:SS VELD TEXT", between the
    // start line and the end line.
    std::vector<std::string> details;
    std::istringstream in(fixture::read_text_file(log));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(": ", 0) == 0 && line.size() > 18)
            details.push_back(line.substr(18));
    EXPECT_EQ(details, (std::vector<std::string>{"VELD " + net, "VELD " + group}));

    fixture::TempDir previewed;
    prepare(previewed, numbers_board(), script);
    const fixture::DumpResult preview = fixture::run_preview(previewed.path(), {"RUN.SCR"});
    EXPECT_EQ(preview.exit_status, 1) << preview.output << preview.errors;
    EXPECT_EQ(preview.errors, "veldorin-preview: " + net + "\nveldorin-preview: " + group + "\n");
    EXPECT_EQ(mask_stamps(preview.output).substr(0, logged.console.size()), logged.console);
}

}  // namespace
