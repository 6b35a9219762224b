// veldorin-example-board: writes the bundled example board into a new or
// empty directory, ready to run: CONFIG.BBS of the system 2:310/4, a message
// base with ten days of traffic on several boards, in the order in which the
// messages arrived, the example script EXAMPLE.SCR and the directory EXPORT
// its FILE items write into. example/EXAMPLE.SCR is written against exactly
// these people and boards: a change here changes what the example run
// forwards, and tests/blackbox/example_board_test.cpp checks that run.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "board_builder.h"
#include "example_board/example_board.h"
#include "example_script.h"
#include "toolkit/command_line.h"
#include "toolkit/tool_frame.h"

namespace {

// The boards of CONFIG.BBS.
constexpr std::uint8_t NETMAIL = 1, GENERAL = 2, SYSOP = 3, PRIVMAIL = 4, FIDOCHAT = 5, FILES = 6;

// Header attribute bits the example shows off.
constexpr std::uint8_t DELETED = 0x01, PRIVATE = 0x08, FORWARDED = 0x80;

const std::string KLUDGE = "\x01";  // opens a kludge line, which its CR ends
const std::string SOFT = "\x8D";    // the soft line end some editors leave inside a paragraph

// Message lines the QuickBBS way: every line ended by a CR alone.
std::string lines(std::initializer_list<std::string> text)
{
    std::string joined;
    for (const std::string& line : text)
        joined += line + "\r";
    return joined;
}

// A message written on this system: its MSGID kludge, then the lines.
std::string local(const std::string& serial, std::initializer_list<std::string> text)
{
    return KLUDGE + "MSGID: 2:310/4 " + serial + "\r" + lines(text);
}

// Netmail that arrived for this system, addressed with its INTL kludge.
std::string received(const std::string& from, const std::string& serial,
                     std::initializer_list<std::string> text)
{
    return KLUDGE + "INTL 2:310/4 " + from + "\r" + KLUDGE + "MSGID: " + from + " " + serial +
           "\r" + lines(text);
}

// Echomail as the tosser left it in FIDONET CHAT: MSGID and PID kludges, the
// lines, tear and origin lines, then SEEN-BY and the PATH kludge.
std::string echo(const std::string& address, const std::string& serial,
                 std::initializer_list<std::string> text, const std::string& origin)
{
    const std::string editor = "Quill 1.3";
    const std::string net_node = address.substr(address.find(':') + 1);
    return KLUDGE + "MSGID: " + address + " " + serial + "\r" + KLUDGE + "PID: " + editor + "\r" +
           lines(text) + "--- " + editor + "\r" + " * Origin: " + origin + " (" + address + ")\r" +
           "SEEN-BY: " + net_node + " 310/4 310/7 310/12\r" + KLUDGE + "PATH: " + net_node +
           " 310/4\r";
}

const std::string DENMARK = "Danish Coast BBS, Esbjerg";
const std::string ESSEN = "The Pit, Essen";

struct Entry {
    std::uint8_t board;
    const char* date;  // MM-DD-YY, as QuickBBS stores it
    const char* time;
    const char* from;
    const char* to;
    const char* subject;
    std::string text;
    std::uint8_t msg_attr = 0;
    bool deleted = false;       // index number -1, as the board software leaves a deleted message
    std::int16_t from_net = 0;  // netmail only: the sender's node in zone 2
    std::int16_t from_node = 0;
};

// The message base, oldest message first.
std::vector<Entry> messages()
{
    return {
        {.board = NETMAIL, .date = "03-01-94", .time = "08:12",
         .from = "Robert Hansen", .to = "Thomas Wendt", .subject = "Nodelist segment for net 310",
         .text = received("2:310/1", "5f0a1c22",
                          {"Hi Thomas,", "",
                           "the segment for this week is on my system as NET310.A09. Please",
                           "fetch it before Friday, the region wants it by the weekend.", "",
                           "Robert"}),
         .from_net = 310, .from_node = 1},

        {.board = GENERAL, .date = "03-01-94", .time = "19:40",
         .from = "Thomas Wendt", .to = "All", .subject = "Welcome to the new message base",
         .text = local("2d3f1a01",
                       {"Hello everybody,", "",
                        "the board has moved to a new hard disk over the weekend. All",
                        "messages are back in place. If you miss anything, leave a note",
                        "in the Sysop board.", "", "Thomas"})},

        {.board = GENERAL, .date = "03-02-94", .time = "10:05",
         .from = "Sarah Miller", .to = "John Doe", .subject = "Meeting on Saturday",
         .text = local("2d3f1a02",
                       {"Hi John,", "",
                        "we meet on Saturday at three at the club house. Can you bring",
                        "the spare modem and the long phone cable?", "", "Sarah"})},

        {.board = GENERAL, .date = "03-02-94", .time = "11:30",
         .from = "John Doe", .to = "Sarah Miller", .subject = "Re: Meeting on Saturday",
         .text = local("2d3f1a03",
                       {"Hi Sarah,", "", "sure, I will be there. The modem is packed already.",
                        "", "John"})},

        // Forwarded by an earlier run and kept: never forwarded again.
        {.board = GENERAL, .date = "03-02-94", .time = "12:00",
         .from = "Sarah Miller", .to = "John Doe", .subject = "Re: Meeting on Saturday",
         .text = local("2d3f1a04", {"Thanks John, see you on Saturday.", "", "Sarah"}),
         .msg_attr = FORWARDED},

        {.board = FIDOCHAT, .date = "03-02-94", .time = "16:22",
         .from = "Henrik Olsen", .to = "All", .subject = "Hello from Denmark",
         .text = echo("2:230/15", "8a11c034",
                      {"Hello all,", "",
                       "greetings from the west coast of Denmark. Is anybody else",
                       "here running a point setup on a 2400 baud line?", "", "Henrik"},
                      DENMARK)},

        // The addressee as a careless editor stored it.
        {.board = GENERAL, .date = "03-03-94", .time = "09:15",
         .from = "Klaus Richter", .to = "  john   doe", .subject = "Modem for sale",
         .text = local("2d3f1a05",
                       {"Hello John,", "",
                        "you asked about a fast modem last month. I sell my 14400 for",
                        "120 Marks, cables and manual included.", "", "Klaus"})},

        {.board = SYSOP, .date = "03-03-94", .time = "13:47",
         .from = "John Doe", .to = "Thomas Wendt", .subject = "Co-sysop duties",
         .text = local("2d3f1a06",
                       {"Thomas,", "",
                        "I can look after the file areas while you are on holiday.",
                        "Just leave me the password for the upload directory.", "", "John"})},

        {.board = GENERAL, .date = "03-03-94", .time = "18:02",
         .from = "Sarah Miller", .to = "Maria Schulz", .subject = "Apple cake recipe",
         .text = local("2d3f1a07",
                       {"Hi Maria,", "", "here is the recipe you asked for:", "",
                        "  250 g flour, 125 g butter, 100 g sugar, 1 egg,",
                        "  4 apples, a pinch of cinnamon.", "",
                        "Bake it for 45 minutes at 180 degrees.", "", "Sarah"})},

        {.board = FIDOCHAT, .date = "03-04-94", .time = "07:55",
         .from = "Bernd Fischer", .to = "Peter Kowalski", .subject = "Re: Point setup",
         .text = echo("2:2401/3", "1e77a0b5",
                      {"Hello Peter,", "",
                       "your point needs its own entry in the points list of your boss",
                       "node, and the mailer must answer with the point number. Then",
                       "netmail addressed to you reaches you as point mail.", "", "Bernd"},
                      ESSEN)},

        {.board = GENERAL, .date = "03-04-94", .time = "10:20",
         .from = "Klaus Richter", .to = "Anna Berger", .subject = "Your question about the modem",
         .text = local("2d3f1a08",
                       {"Hello Anna,", "",
                        "the init string for your modem is AT&F&C1&D2. Put it into the",
                        "mailer setup and it should answer calls again.", "", "Klaus"})},

        // One long paragraph with soft line ends: the ASCII export rewraps it.
        {.board = GENERAL, .date = "03-04-94", .time = "20:33",
         .from = "Maria Schulz", .to = "Thomas Wendt", .subject = "Upload ratio",
         .text = local("2d3f1a09",
                       {"Dear Thomas,", "",
                        "I would like to ask you to think again about the upload ratio in "
                        "the file areas." + SOFT + "Many of the newer users here do not own "
                        "anything worth uploading yet, and" + SOFT + "with a ratio of one to "
                        "ten they can hardly download the programs they need to get started. "
                        "Perhaps a ratio for new users only, or a few free megabytes in the "
                        "first month, would help them more than a strict rule.",
                        "", "Kind regards,", "Maria"})},

        {.board = GENERAL, .date = "03-05-94", .time = "08:45",
         .from = "Sarah Miller", .to = "John Doe", .subject = "Lost password",
         .text = local("2d3f1a0a",
                       {"John, never mind my last message, I found it again.", "", "Sarah"}),
         .msg_attr = DELETED, .deleted = true},

        {.board = FIDOCHAT, .date = "03-05-94", .time = "12:10",
         .from = "Henrik Olsen", .to = "John Doe", .subject = "Re: Hello from Denmark",
         .text = echo("2:230/15", "8a11c0a2",
                      {"Hello John,", "",
                       "yes, 2400 baud works fine for a point. Mail packets are",
                       "small, it takes less than a minute a night.", "", "Henrik"},
                      DENMARK)},

        {.board = GENERAL, .date = "03-05-94", .time = "15:30",
         .from = "Klaus Richter", .to = "Maria Schulz", .subject = "Birthday party",
         .text = local("2d3f1a0b",
                       {"Maria,", "",
                        "this is between us: Sarah turns 30 next Friday. We meet at",
                        "eight at my place. Don't tell her!", "", "Klaus"}),
         .msg_attr = PRIVATE},

        {.board = FILES, .date = "03-05-94", .time = "21:00",
         .from = "Thomas Wendt", .to = "All", .subject = "New uploads this week",
         .text = local("2d3f1a0c",
                       {"New in the file areas:", "",
                        "  NET310.A09    nodelist segment of net 310",
                        "  DISKUTIL.ZIP  disk utilities, shareware", "", "Thomas"})},

        {.board = PRIVMAIL, .date = "03-06-94", .time = "09:00",
         .from = "Thomas Wendt", .to = "Maria Schulz", .subject = "Your access level",
         .text = local("2d3f1a0d",
                       {"Hi Maria,", "", "your access level is raised to 50 now.", "",
                        "Thomas"}),
         .msg_attr = PRIVATE},

        {.board = GENERAL, .date = "03-06-94", .time = "11:11",
         .from = "Anna Berger", .to = "Hans Meier", .subject = "Computer club",
         .text = local("2d3f1a0e",
                       {"Hello Hans,", "",
                        "the computer club meets every second Tuesday in the school.",
                        "You are welcome to come along.", "", "Anna"})},

        {.board = FIDOCHAT, .date = "03-06-94", .time = "14:40",
         .from = "Bernd Fischer", .to = "Anna Berger", .subject = "Points in net 310",
         .text = echo("2:2401/3", "1e77a0f1",
                      {"Hello Anna,", "",
                       "I saw your message in the nodelist echo. Your boss 2:310/4 runs",
                       "his points in a point net, so mail for you goes there.", "", "Bernd"},
                      ESSEN)},

        {.board = FILES, .date = "03-07-94", .time = "08:30",
         .from = "Klaus Richter", .to = "Thomas Wendt", .subject = "File request failed",
         .text = local("2d3f1a0f",
                       {"Thomas,", "",
                        "my file request for NET310.A09 last night failed with",
                        "\"file not found\". Is the magic name still set up?", "", "Klaus"})},

        {.board = NETMAIL, .date = "03-07-94", .time = "09:05",
         .from = "Uwe Lehmann", .to = "John Doe", .subject = "Your node application",
         .text = received("2:310/2", "77b2e001",
                          {"Hello John,", "",
                           "your node number will be 2:310/7. It is in the next nodelist.", "",
                           "Uwe, net coordinator"}),
         .from_net = 310, .from_node = 2},

        {.board = GENERAL, .date = "03-07-94", .time = "17:25",
         .from = "Sarah Miller", .to = "Peter Kowalski", .subject = "Your point",
         .text = local("2d3f1a10",
                       {"Peter,", "",
                        "is your point working again? I sent you a netmail on Monday",
                        "and got no answer.", "", "Sarah"})},

        {.board = FIDOCHAT, .date = "03-08-94", .time = "06:50",
         .from = "Henrik Olsen", .to = "Maria Schulz", .subject = "Baking echo",
         .text = echo("2:230/15", "8a11c0f7",
                      {"Hello Maria,", "",
                       "there is a baking echo now, BAKING.GER. Ask your sysop",
                       "to connect it.", "", "Henrik"},
                      DENMARK)},

        {.board = SYSOP, .date = "03-08-94", .time = "10:00",
         .from = "Anna Berger", .to = "Thomas Wendt", .subject = "Point software",
         .text = local("2d3f1a11",
                       {"Thomas,", "", "my point is set up as 2:310/4.2 now. Please add",
                        "me to the points list.", "", "Anna"})},

        {.board = FILES, .date = "03-08-94", .time = "13:15",
         .from = "Sarah Miller", .to = "JOHN DOE", .subject = "Nodelist upload",
         .text = local("2d3f1a12",
                       {"John,", "",
                        "could you upload the full nodelist of this week? The one in",
                        "the file area is still last week's.", "", "Sarah"})},

        {.board = GENERAL, .date = "03-08-94", .time = "19:45",
         .from = "Hans Meier", .to = "All", .subject = "Looking for a printer",
         .text = local("2d3f1a13",
                       {"Hello all,", "", "does anybody have a cheap dot matrix printer",
                        "for sale? 24 pins would be nice.", "", "Hans"})},

        {.board = FILES, .date = "03-09-94", .time = "09:20",
         .from = "Klaus Richter", .to = "Anna Berger", .subject = "Modem drivers",
         .text = local("2d3f1a14",
                       {"Anna,", "", "the drivers for your modem are in the file area",
                        "COMMS now.", "", "Klaus"})},

        {.board = FIDOCHAT, .date = "03-09-94", .time = "15:05",
         .from = "Bernd Fischer", .to = "Peter Kowalski", .subject = "Re: Re: Point setup",
         .text = echo("2:2401/3", "1e77a13c",
                      {"Peter,", "", "glad to hear it works now. Have fun with your point!", "",
                       "Bernd"},
                      ESSEN)},

        {.board = PRIVMAIL, .date = "03-09-94", .time = "18:00",
         .from = "Maria Schulz", .to = "Sarah Miller", .subject = "Friday",
         .text = local("2d3f1a15", {"Sarah, are you free on Friday evening?", "", "Maria"}),
         .msg_attr = PRIVATE},

        {.board = GENERAL, .date = "03-10-94", .time = "08:05",
         .from = "Thomas Wendt", .to = "maria schulz", .subject = "Re: Upload ratio",
         .text = local("2d3f1a16",
                       {"Hello Maria,", "",
                        "you are right. New users get 2 MB free in their first month.", "",
                        "Thomas"})},

        {.board = SYSOP, .date = "03-10-94", .time = "12:30",
         .from = "Thomas Wendt", .to = "John Doe", .subject = "Re: Co-sysop duties",
         .text = local("2d3f1a17",
                       {"John,", "", "thanks! The password is in your private mail.", "",
                        "Thomas"})},

        {.board = FIDOCHAT, .date = "03-10-94", .time = "20:15",
         .from = "Henrik Olsen", .to = "All", .subject = "Weekend",
         .text = echo("2:230/15", "8a11c1aa", {"Have a nice weekend, everybody.", "", "Henrik"},
                      DENMARK)},

        {.board = GENERAL, .date = "03-11-94", .time = "07:40",
         .from = "Klaus Richter", .to = "All", .subject = "Club house closed",
         .text = local("2d3f1a18",
                       {"The club house is closed next week for painting.", "", "Klaus"})},
    };
}

fixture::Message message_of(const Entry& e)
{
    fixture::Message m;
    m.board = e.board;
    m.date = e.date;
    m.time = e.time;
    m.from = e.from;
    m.to = e.to;
    m.subject = e.subject;
    m.text = e.text;
    m.msg_attr = e.msg_attr;
    if (e.deleted)
        m.index_number = -1;
    if (e.from_net != 0) {
        m.orig_zone = 2;
        m.orig_net = e.from_net;
        m.orig_node = e.from_node;
        m.dest_zone = 2;
        m.dest_net = 310;
        m.dest_node = 4;
    }
    return m;
}

const veldorin::ToolFrame tool("veldorin-example-board");

std::string usage_text()
{
    return "Usage: veldorin-example-board DIRECTORY\n"
           "Write the example board of VELDORIN into DIRECTORY, a new or empty directory:\n"
           "CONFIG.BBS and a QuickBBS message base of 33 messages on six boards, the\n"
           "example script EXAMPLE.SCR and the directory EXPORT its FILE items write\n"
           "into. Then try it:\n"
           "\n"
           "  cd DIRECTORY\n"
           "  veldorin-preview EXAMPLE.SCR   # what a run would do; it writes nothing\n"
           "  veldorin EXAMPLE.SCR           # the run: 13 messages forwarded, errorlevel 1\n"
           "\n"
           "  -h, --help        show this help and exit\n"
           "      --version     show the version and exit\n"
           "\n"
           "Exit status: 0 written; 2 wrong usage, a DIRECTORY that is not empty, or a\n"
           "file that could not be written.\n"
           "\n"
           "See veldorin-example-board(1) for the board and what a run of the script does.\n";
}

// A real board must never be written over: the example goes only where
// nothing is yet.
int write_example(const std::string& directory)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(directory, error);
    if (error)
        return tool.complain(directory + ": " + error.message());
    if (!fs::is_directory(directory, error))
        return tool.complain(directory + ": not a directory");
    if (!fs::is_empty(directory, error) || error)
        return tool.complain(directory + ": " +
                             (error ? error.message() : "not empty; the example board goes into a new or empty directory"));
    try {
        fixture::Board board;
        board.own_address(2, 310, 4)
            .netmail_board(NETMAIL)
            .area(NETMAIL, "Netmail")
            .area(GENERAL, "General")
            .area(SYSOP, "Sysop")
            .area(PRIVMAIL, "Privmail")
            .area(FIDOCHAT, "Fidonet Chat")
            .area(FILES, "Files");
        for (const Entry& e : messages())
            board.message(message_of(e));
        board.write(directory);
        fixture::write_file(fs::path(directory) / "EXAMPLE.SCR",
                            std::string(reinterpret_cast<const char*>(EXAMPLE_SCRIPT), sizeof EXAMPLE_SCRIPT));
    } catch (const std::runtime_error& e) {
        return tool.complain(e.what());
    }
    fs::create_directory(fs::path(directory) / "EXPORT", error);
    if (error)
        return tool.complain(directory + "/EXPORT: " + error.message());
    return 0;
}

}  // namespace

namespace veldorin::example_board {

int example_board_main(int argc, const char* const* argv)
{
    return tool.run([&] {
        std::string directory;
        bool seen = false;
        const veldorin::Request asked = veldorin::read_command_line(
            argc, argv, [](std::string_view, const veldorin::NextArgument&) { return false; },
            [&](std::string_view arg) { veldorin::take_directory_operand(arg, directory, seen); });
        if (asked != veldorin::Request::run) {
            tool.print(asked == veldorin::Request::help ? usage_text() : tool.version_text());
            return 0;
        }
        if (!seen)
            veldorin::usage_error("no DIRECTORY given");
        return write_example(directory);
    });
}

}  // namespace veldorin::example_board
