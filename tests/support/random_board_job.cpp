// Random boards and scripts for the preview's tests.
#include "random_board_job.h"

#include <sys/stat.h>

#include <fstream>

#include "board_builder.h"

namespace fixture {

namespace fs = std::filesystem;

namespace {

// Builds a random message base, a script and a command line below one root, and reads a directory
// tree back as a map for comparison. write_random_job makes the directories, writes the board,
// then damages some of its files, and last writes the script and picks the arguments. The choices
// come from the caller's generator through one Dice, so an added or moved draw shifts the ones
// after it and changes what a given seed yields. tree_snapshot stands apart and takes any tree.
class Dice {
public:
    explicit Dice(std::mt19937& random) : random_(random) {}
    // Gives 0 to n - 1, so n must be above zero: a draw of 20 with n = 6 gives 2.
    int operator()(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
    bool one_in(int n) { return (*this)(n) == 0; }
    template <std::size_t N>
    const char* of(const char* const (&items)[N])
    {
        // The length comes from the array, so a list can grow without a change here; an entry
        // listed twice is drawn twice as often.
        return items[(*this)(static_cast<int>(N))];
    }

private:
    // A reference, so that draws advance the caller's generator; with a copy, the next job from
    // the same generator would repeat this one.
    std::mt19937& random_;
};

// Several spellings of one name differ in case and blanks, while "All" and "Nobody" stand in no
// NAME statement, since PERSONS lacks them.
const char* const ADDRESSEES[] = {"John Doe",     "  john   DOE", "JOHN DOE ",    "Maria Schulz", "maria schulz",
                                  "Anna Berger",  "Peter Kowalski", "Thomas Wendt", "All",        "Nobody"};
const char* const SENDERS[] = {"Sysop", "Sarah Miller", "Klaus Richter"};
const char* const PERSONS[] = {"John Doe", "Maria Schulz", "Anna Berger", "Peter Kowalski", "Thomas Wendt"};
const char* const NODES[] = {"7", "310/7", "2:310/7", "2:310", "31004/2", "1:2/3.4", "2:310/12.3", "2:9"};
const char* const BOARDS[] = {"#3", "#4", "Privmail", "sysopX", "#6", "#2"};
// Inside the board directory, through a directory found regardless of case,
// outside it; now and then one in a directory that is not there, or one of
// the base's own files, which the script may not name.
const char* const FILES[] = {"OUT.TXT",       "EXPORT\\A.TXT",      "export\\b.txt", "..\\OUTSIDE\\X.TXT",
                             "OLD.TXT",       "EXPORT\\OLD.TXT"};
const char* const BAD_FILES[] = {"NEW\\C.TXT", "MSGHDR.BBS", "VELDORIN.JNL"};
// Four of the ten entries mean board 2, by number or by name, which is also where most messages
// go.
const char* const SCANNED[] = {"#1", "#2", "#3", "#5", "#6", "general", "FILES", "#4", "#2", "General"};
const char* const WAYS[] = {"NODE", "BOARD", "FILE", "NODE BOARD", "NODE FILE", "BOARD FILE", "NODE BOARD FILE"};

std::string random_text(Dice& dice, int n)
{
    std::string text;
    if (dice.one_in(3))
        text += "\x01MSGID: 2:310/4 " + std::to_string(1000 + n) + "\r";
    for (int line = 1 + dice(6); line > 0; --line) {
        text += "Line " + std::to_string(line) + " of message " + std::to_string(n);
        // A run of 40 to 339 letters without a blank, so a line can be long and offer no place to
        // break it.
        if (dice.one_in(4))
            text += std::string(static_cast<std::size_t>(40 + dice(300)), 'w');
        text += dice.one_in(5) ? "\x8d" : "\r";
    }
    return text;
}

std::string groups(Dice& dice)
{
    std::string out;
    // Three statements in four get no group; the others get one or two from @1 to @4, possibly the
    // same one twice.
    for (int g = dice.one_in(4) ? 1 + dice(2) : 0; g > 0; --g)
        out += " @" + std::to_string(1 + dice(4));
    return out;
}

std::string name_statement(Dice& dice)
{
    std::string items;
    // The three low bits choose the items, and starting at 1 leaves at least one: 5 is binary 101
    // and gives NODE and FILE.
    int ways = 1 + dice(7);
    if (ways & 1)
        items += std::string(" NODE ") + dice.of(NODES);
    if (ways & 2)
        items += std::string(" BOARD ") + dice.of(BOARDS);
    if (ways & 4)
        items += std::string(" FILE ") + (dice.one_in(80) ? dice.of(BAD_FILES) : dice.of(FILES));
    const char* const disposals[] = {"", "", ", KEEP", ", DELETE"};
    return std::string("NAME ") + dice.of(PERSONS) + groups(dice) + "," + items + dice.of(disposals) + "\n";
}

std::string fromboard_statement(Dice& dice)
{
    std::string ways = dice.of(WAYS);
    std::string line = std::string("FROMBOARD ") + dice.of(SCANNED) + groups(dice) + ", " + ways;
    const char* const netmail_flags[] = {"", "", ", PRIVATE", ", KILL", ", PRIVATE KILL"};
    // The netmail flags go only with a way that includes NODE; on the others they would make the
    // statement wrong by accident.
    if (ways.find("NODE") != std::string::npos)
        line += dice.of(netmail_flags);
    return line + "\n";
}

void append_bytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
}

}  // namespace

RandomJob write_random_job(const fs::path& root, std::mt19937& random)
{
    Dice dice(random);
    RandomJob job;
    job.board = root / "board";
    job.outside = root / "OUTSIDE";
    fs::create_directories(job.board);
    fs::create_directories(job.outside);
    // The script spells this directory in both cases, so either choice leaves some FILE items that
    // differ from the name on disk.
    fs::create_directories(job.board / (dice.one_in(2) ? "EXPORT" : "export"));

    Board board;
    if (!dice.one_in(40))
        board.netmail_board(1);
    if (dice.one_in(25))
        board.own_address(0, 0, 0);
    board.area(1, "Netmail").area(2, "General").area(3, "Sysop").area(4, "Privmail").area(5, "Fidonet Chat").area(6, "Files");
    for (int n = dice(30); n > 0; --n) {
        Message m;
        // Board 2 gets 7 messages in 12: half outright, and a sixth of the other half.
        m.board = static_cast<std::uint8_t>(dice.one_in(2) ? 2 : 1 + dice(6));
        m.to = dice.of(ADDRESSEES);
        m.from = dice.of(SENDERS);
        m.subject = "Subject " + std::to_string(n);
        m.text = random_text(dice, n);
        // The repeated zeros make a plain message the likeliest; the draw below must match the
        // number of entries.
        const std::uint8_t attributes[] = {0, 0, 0, 0x80, 0x08, 0x02, 0x20};
        m.msg_attr = attributes[dice(7)];
        if (dice.one_in(10)) {
            m.msg_attr |= 0x01;
            m.index_number = -1;
        }
        board.message(m);
    }
    board.write(job.board);
    if (dice.one_in(3))
        write_file(job.board / "OLD.TXT", std::string("Mail of an earlier run\r\n"));
    // Looks up which spelling was made above; a fresh draw could name a directory that does not
    // exist.
    if (dice.one_in(3))
        write_file(job.board / (fs::exists(job.board / "EXPORT") ? "EXPORT" : "export") / "OLD.TXT", std::string("x"));

    // What a run must end on, each now and then.
    const int fault = dice(60);
    // Values 0 to 5 of 60 are faults, one job in ten. A bad statement, a missing script or a wrong
    // argument count leaves this false, so a test cannot take false to mean that the run succeeds.
    job.damaged = fault < 6;
    switch (fault) {
    case 0:  // a header record more than the index has: out of step
        append_bytes(job.board / "MSGHDR.BBS", std::string(187, '\0'));
        break;
    case 1:  // a part block
        append_bytes(job.board / "MSGTXT.BBS", "part");
        break;
    case 2:
        // resize_file throws on a missing file, so the board must be written before the faults are
        // applied.
        fs::resize_file(job.board / "CONFIG.BBS", 100);
        break;
    case 3:
        fs::remove(job.board / "MSGTOIDX.BBS");
        break;
    case 4:
    case 5:  // a file under the journal's name that is none: set aside
        write_file(job.board / (dice.one_in(2) ? "VELDORIN.JNL" : "veldorin.jnl"), std::string("not a journal"));
        break;
    default:
        break;
    }

    // A reference into the result, so the caller gets the same text that goes into S.SCR.
    std::string& script = job.script;
    if (dice.one_in(2))
        script += std::string("DISPLAYLOG ") + (dice.one_in(3) ? "NO" : "YES") + "\n";
    if (dice.one_in(4))
        script += "FORWARDTEXT NO\n";
    if (dice.one_in(3))
        script += std::string("KEEPORIGINAL ") + (dice.one_in(2) ? "YES" : "NO") + "\n";
    if (dice.one_in(4))
        script += "POINTNET 31004\n";
    if (dice.one_in(5))
        script += "; a comment\n";
    if (!dice.one_in(50))
        for (int n = 1 + dice(5); n > 0; --n)
            script += name_statement(dice);
    if (!dice.one_in(50))
        for (int n = 1 + dice(4); n > 0; --n)
            script += fromboard_statement(dice);
    // Comes on top of the random scans, so board 2 may be scanned twice in one script.
    if (dice.one_in(2))
        script += "FROMBOARD #2, NODE BOARD FILE\n";
    if (dice.one_in(40))
        script += "BOGUS STATEMENT\n";
    write_file(job.board / "S.SCR", script);

    // 77 jobs in 80 name the script properly; case 0 leaves the arguments empty.
    switch (dice(80)) {
    case 0:
        break;
    case 1:
        job.arguments = {"S.SCR", "EXTRA"};
        break;
    case 2:
        job.arguments = {"MISSING.SCR"};
        break;
    default:
        job.arguments = {"S.SCR"};
        break;
    }
    return job;
}

std::map<std::string, std::string> tree_snapshot(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            // The slash keeps a directory apart from an empty file of the same name.
            tree[name + "/"] = "";
            continue;
        }
        struct stat facts {};
        ::stat(entry.path().c_str(), &facts);
        // The mode is printed in decimal: 0644 with the bytes "x" becomes "420:x".
        tree[name] = std::to_string(facts.st_mode & 07777) + ":" + read_text_file(entry.path());
    }
    return tree;
}

}  // namespace fixture
