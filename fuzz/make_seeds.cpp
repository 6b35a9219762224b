// Writes the seed corpora of both fuzz targets:
//   make_fuzz_seeds SCRIPT_READER_DIR WHOLE_RUN_DIR
// The files are committed under fuzz/corpus/; run this again after a change
// here and commit what it wrote. Each seed is named after what it shows.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base_image.h"
#include "board_builder.h"
#include "script_input.h"
#include "whole_run_job.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using fuzz_support::BaseImage;

// The name becomes the file name under the directory, so it must be free of path separators and
// unique within its corpus: two seeds of one name would go to the same path. The directory is
// expected to exist, which main sees to first.
void write_seed(const fs::path& directory, const std::string& name, const std::string& bytes)
{
    fixture::write_file(directory / name, bytes);
}

// ---------------------------------------------------------------------------
// Script reader seeds: a script and the CONFIG.BBS it is read against.

// Board 1 NETMAIL, 2 NET, 5 General, 7 NETMAIL, 9 not set up; system 2:310/4.
fixture::Board script_board()
{
    // The names are picked for lookups by name: NET is the beginning of NETMAIL, and NETMAIL
    // belongs to both board 1 and board 7. Board 9 must stay out of the chain, since the
    // not-set-up seeds refer to it.
    fixture::Board board;
    board.own_address(2, 310, 4).netmail_board(1).area(1, "NETMAIL").area(2, "NET").area(5, "General").area(7, "NETMAIL");
    return board;
}

// A script that reads without fault; each seed below changes one line of it.
const std::string GOOD_NAME = "NAME John Doe, NODE 2:310/7\n";
const std::string GOOD_BOARD = "FROMBOARD #5, NODE\n";

// Puts the line under test third, behind one good NAME and one good FROMBOARD, so that neither
// statement is missing from the script. It adds the LF itself, so callers pass the line bare and
// may append further complete lines to the result.
std::string with_line(const std::string& line) { return GOOD_NAME + GOOD_BOARD + line + "\n"; }

struct ScriptSeed {
    std::string name;
    std::string script;
    // Used when a seed is built from a name and a script alone, as add does; add_on passes a third
    // value that replaces it.
    fixture::Board board = script_board();
};

std::vector<ScriptSeed> script_seeds()
{
    std::vector<ScriptSeed> seeds;
    auto add = [&](const std::string& name, const std::string& script) {
        seeds.push_back({name, script});
    };
    // Takes the board by value, so that the result of a chain of calls on a temporary
    // script_board() is held in the parameter before it is moved into the seed.
    auto add_on = [&](const std::string& name, const std::string& script, fixture::Board board) {
        seeds.push_back({name, script, std::move(board)});
    };

    add("every-statement",
        "; every statement once, in mixed case, with comments and blank lines\r\n"
        "\r\n"
        "  \t\r\n"
        "forwardtext No\r\n"
        "KeepOriginal YES NO\r\n"
        "POINTNET 3000 ; points\r\n"
        "DISPLAYLOG Yes,NO\r\n"
        "NAME John   Doe @1 @2, NODE 2:310/7.1 BOARD #5 FILE JOHN.TXT, KEEP KEEP\r\n"
        "name jane\troe@3, FILE mail\\Jane.txt NODE 310/1.5, DELETE, anything\r\n"
        "NAME Sysop, BOARD general, KEEP ; comment\r\n"
        "NAME , NODE 1\r\n"
        "NAME=John, NODE, KEEP\r\n"
        "FROMBOARD #5, BOARD FILE\r\n"
        "FROMBOARD general @2 @7, NODE, PRIVATE KILL\r\n");
    // Borderline values sit here beside the plain ones. The long name is 35 characters, one fewer
    // than in name-36-characters; zone 300 leaves 44 in a byte, whereas 256 in node-zone-256
    // leaves 0; and 65537 leaves 1 in 16 bits.
    add("accepted-forms",
        "NAME John Doe, NODE 5\n"
        "NAME John Doe, FILE X.TXT NODE 1\n"
        "NAME John Doe, NODE 1, KEEP, anything\n"
        "NAME John Doe, NODE 1 ; comment\n"
        "NAME John Doe, NODE 2:7\n"
        "NAME John Doe, NODE 2:310/\n"
        "NAME John Doe, NODE 300:310/1\n"
        "NAME Abcdefghij Abcdefghij Abcdefghij Ab, NODE 1\n"
        "NAME John Doe, FILE C:JOHN.TXT\n"
        "FROMBOARD #5, NODE NODE BOARD\n"
        "FROMBOARD #5, NODE, KILL, anything\n"
        "FROMBOARD #5, NODE ; comment\n"
        "FROMBOARD NET, BOARD\n"
        "FROMBOARD NETMAIL, BOARD\n"
        "FROMBOARD GENERALX, FILE\n"
        "POINTNET 65537\n");
    add("no-lf-at-end", GOOD_NAME + "FROMBOARD #5, NODE");
    add("crlf-and-lone-cr", "NAME John Doe, NODE 1\r\nFROMBOARD #5,\rNODE\r\n");
    // The s suffix is needed: it makes a std::string with its full length, while a plain literal
    // would end at the NUL and lose the junk and the LF behind it.
    add("nul-inside-line", GOOD_NAME + "FROMBOARD #5, NODE\0 junk\n"s);
    // A comment line of 302 characters, then a NAME whose name has 40, both behind a script that
    // is complete without them.
    add("long-line", GOOD_NAME + GOOD_BOARD + "; " + std::string(300, 'x') + "\n" +
                         "NAME " + std::string(40, 'A') + ", NODE 1\n");
    add("empty-script", "");
    add("only-comments", "; nothing\n\n   \n");
    add("no-name", GOOD_BOARD);
    add("no-fromboard", GOOD_NAME);
    add("unknown-keyword", "Frombord #1, NODE\n" + GOOD_NAME + GOOD_BOARD);
    add("keyword-with-comma", "NAME,JOHN DOE, NODE 1\n");
    add("defined-twice", with_line("DISPLAYLOG YES") + "DISPLAYLOG NO\n");
    add("switch-faults",
        with_line("DISPLAYLOG ON") + "FORWARDTEXT\nKEEPORIGINAL ;YES\nDISPLAYLOG=YES\n");
    add("pointnet-zero", with_line("POINTNET 0"));
    add("pointnet-negative", with_line("POINTNET -1"));
    add("pointnet-seven-digits", with_line("POINTNET 1234567"));
    // Six digits, one fewer than the seed before. In 16 bits 123456 becomes 57920, which read as a
    // signed number is -7616.
    add("pointnet-wraps-negative", with_line("POINTNET 123456"));
    add("pointnet-missing", with_line("POINTNET ; none"));
    add("pointnet-sign", with_line("POINTNET +5"));
    add("name-no-comma", with_line("NAME John Doe"));
    add("name-no-mode", with_line("NAME John Doe,"));
    add("name-keep-as-mode", with_line("NAME John Doe, KEEP"));
    add("name-node-twice", with_line("NAME John Doe, NODE 1 NODE 2"));
    add("name-board-twice", with_line("NAME John Doe, BOARD #5 BOARD NET"));
    add("name-file-twice", with_line("NAME John Doe, FILE A.TXT FILE B.TXT"));
    add("name-keep-and-delete", with_line("NAME John Doe, NODE 1, KEEP DELETE"));
    add("name-move", with_line("NAME John Doe, NODE 1, MOVE"));
    add("name-groups-comma", with_line("NAME John Doe @1,@2, NODE 1"));
    add("name-group-no-at", with_line("NAME John Doe @1 5, NODE 1"));
    // Groups 0 and 201 lie one step outside the range 1 to 200 on either side.
    add("name-group-range", with_line("NAME John Doe @0, NODE 1") + "NAME John Doe @201, NODE 1\n");
    add("name-eleven-groups", with_line("NAME John Doe @1 @2 @3 @4 @5 @6 @7 @8 @9 @10 @11, NODE 1"));
    add("name-groups-then-comment", with_line("NAME John Doe @1 ; comment"));
    add("name-36-characters", with_line("NAME " + std::string(36, 'N') + ", NODE 1"));
    add("name-missing", with_line("NAME ; nothing"));
    add("node-zone-zero", with_line("NAME John Doe, NODE 0:310/1"));
    add("node-net-zero", with_line("NAME John Doe, NODE 2:/1"));
    add("node-seven-digits", with_line("NAME John Doe, NODE 2:310/1234567"));
    add("node-zone-256", with_line("NAME John Doe, NODE 256:310/1"));
    // 40000 does not fit a signed 16-bit number: it reads as 40000 - 65536 = -25536.
    add("node-net-negative", with_line("NAME John Doe, NODE 2:40000/1"));
    add("board-not-set-up", with_line("NAME John Doe, BOARD #9"));
    // Five references to a board: one below and one above the numbers 1 to 200, a # without a
    // number, a number with a letter behind it, and GEN, which is just the beginning of General.
    add("board-references", with_line("NAME John Doe, BOARD #0") + "NAME A, BOARD #201\nNAME B, BOARD #\nNAME C, BOARD #1a\nNAME D, BOARD GEN\n");
    add("board-number-four-digits", with_line("FROMBOARD #1234, BOARD"));
    add("file-is-directory", with_line("NAME John Doe, FILE C:MAIL\\"));
    add("file-in-subdirectory", with_line("NAME John Doe, FILE mail\\John.txt"));
    add("file-read-only", with_line("NAME John Doe, FILE readonly.txt"));
    add("file-absolute", with_line("NAME John Doe, FILE C:\\MAIL\\JOHN.TXT"));
    add("file-dot-dot", with_line("NAME John Doe, FILE ..\\JOHN.TXT"));
    // 66 letters and the four characters of .TXT make the 70.
    add("file-70-characters", with_line("NAME John Doe, FILE " + std::string(66, 'F') + ".TXT"));
    add("file-empty", with_line("NAME John Doe, FILE ,KEEP"));
    add("fromboard-faults",
        with_line("FROMBOARD #5, KILL KILL, NODE") + "FROMBOARD #5\nFROMBOARD #5 BOARD\n");
    add("fromboard-no-mode", with_line("FROMBOARD #5,"));
    add("fromboard-netmail-flags-without-node", with_line("FROMBOARD #5, BOARD, PRIVATE"));
    add("fromboard-crash-flag", with_line("FROMBOARD #5, NODE, CRASH"));
    add("fromboard-not-set-up", with_line("FROMBOARD #9, NODE"));
    add("fromboard-groups-comma", with_line("FROMBOARD #5 @1,@2, NODE"));
    add("fromboard-missing", with_line("FROMBOARD , NODE"));
    add("fromboard-alone", with_line("FROMBOARD"));

    std::string names;
    // One statement more than the 300 NAME lines of a script at the table limit. The lines are
    // identical, so that their count is what the seed shows; the same goes for the 201 FROMBOARD
    // lines below.
    for (int i = 0; i < 301; ++i)
        names += "NAME A, NODE 1\n";
    add("301-names", names + GOOD_BOARD);
    std::string boards;
    for (int i = 0; i < 201; ++i)
        boards += "FROMBOARD #5, FILE\n";
    add("201-fromboards", GOOD_NAME + boards);

    const std::string node_script = GOOD_NAME + GOOD_BOARD;
    // The script stays the good one in this group and the configuration varies: each call on
    // script_board() sets again a value that script_board() had set, and leaves the rest of the
    // board as it was.
    add_on("node-without-netmail-board", node_script, script_board().netmail_board(0));
    add_on("node-with-zone-zero", node_script, script_board().own_address(0, 310, 4));
    add_on("node-with-net-zero", node_script, script_board().own_address(2, 0, 4));
    add_on("node-with-neither", node_script, script_board().netmail_board(0).own_address(0, 0, 0));
    add_on("node-zero-is-valid", node_script, script_board().own_address(2, 310, 0));
    add_on("netmail-board-above-200", node_script, script_board().netmail_board(250));
    // Starts from a bare Board instead of script_board(), so no area is set up here, not even the
    // board 1 that the script names. Both statements use FILE, the way that needs neither an
    // address nor a netmail board.
    add_on("config-all-zero", "NAME A, FILE A.TXT\nFROMBOARD #1, FILE\n", fixture::Board().own_address(0, 0, 0));
    add_on("config-long-board-name",
           "NAME A, BOARD #10\nFROMBOARD verylongboardname1234, BOARD\nFROMBOARD #10, FILE\n",
           script_board().area(10, "VeryLongBoardName1234"));
    // The second argument is the length byte, given apart from the text so that the two can
    // disagree: 0 before the six letters of Hidden, 200 before the seven of Highbit. For board 13
    // they agree at 38.
    add_on("config-raw-length-bytes",
           "NAME A, BOARD #13\nFROMBOARD zzzzzzzzzzzzzzzzzzzz, BOARD\nFROMBOARD Hidden, BOARD\n"
           "FROMBOARD #12, BOARD\nFROMBOARD #11, BOARD\n",
           script_board()
               .raw_area(11, 0, "Hidden")
               .raw_area(12, 200, "Highbit")
               .raw_area(13, 38, std::string(38, 'Z')));
    return seeds;
}

// ---------------------------------------------------------------------------
// Whole-run seeds: message bases for the fixed job.

fixture::Message message(std::uint8_t board, const std::string& to, const std::string& text = "Hello.\r")
{
    // Fields not set here keep the defaults of fixture::Message; callers change the returned copy
    // when they need others, as mixed_board does.
    fixture::Message m;
    m.board = board;
    m.to = to;
    m.text = text;
    return m;
}

BaseImage image_of(const fixture::Board& board)
{
    // The order must be that of BASE_FILE_NAMES, because the encoder and the seeds below know the
    // files by position: 0 MSGINFO, 1 MSGIDX, 2 MSGHDR, 3 MSGTOIDX, 4 MSGTXT. The flags stay 0, so
    // all five files are present.
    BaseImage image;
    image.files = {board.info_bytes(), board.index_bytes(), board.header_bytes(),
                   board.to_index_bytes(), board.text_bytes()};
    return image;
}

fixture::Board with(std::initializer_list<fixture::Message> messages)
{
    // Messages are added in list order, which decides their record numbers: the first one listed
    // is record 0, the one that the seeds with changed bytes alter.
    fixture::Board board = fuzz_support::job_board();
    for (const fixture::Message& m : messages)
        board.message(m);
    return board;
}

// A base in which something of each kind is forwarded.
fixture::Board mixed_board()
{
    using namespace fuzz_support;
    // A deleted message is marked in two places, -1 as its number in the index and bit 0x01 in its
    // attributes, so both are set together.
    fixture::Message deleted = message(GENERAL, "John Doe");
    deleted.index_number = -1;
    deleted.msg_attr = 0x01;
    fixture::Message forwarded = message(GENERAL, "John Doe");
    forwarded.msg_attr = 0x80;
    // 600 letters and the CR are 601 bytes. A block holds 255 bytes of text behind its length
    // byte, so this takes three: 255, 255 and 91.
    fixture::Message long_text = message(LOCAL, "jane roe", std::string(600, 'L') + "\r");
    long_text.subject = "Three blocks";
    fixture::Message spaced = message(ECHO, "   sysop  ");
    // Without the s suffix the text would end at the NUL, as "Before".
    fixture::Message nul_text = message(NETMAIL, "All", "Before\0after\r"s);
    // The plain message to John Doe must stay first: seeds made from this base overwrite record 0
    // of the index and count on a message there that is neither deleted nor forwarded.
    return with({message(GENERAL, "John Doe"), message(GENERAL, "Nobody"), deleted, forwarded,
                 long_text, spaced, nul_text, message(COPIES, "John Doe"),
                 message(LOCAL, "Sysop", "")});
}

struct WholeRunSeed {
    std::string name;
    BaseImage image;
};

std::vector<WholeRunSeed> whole_run_seeds()
{
    using namespace fuzz_support;
    std::vector<WholeRunSeed> seeds;
    auto add = [&](const std::string& name, const BaseImage& image) { seeds.push_back({name, image}); };
    // Works on its own copy of the image, so that one and mixed stay as built and each seed
    // differs from its base by its own change alone.
    auto changed = [](BaseImage image, const std::function<void(BaseImage&)>& change) {
        change(image);
        return image;
    };
    // Position of a byte in MSGHDR.BBS, whose records are 187 bytes long: header(0, 42) is 42, and
    // header(1, 42) would be 229.
    auto header = [](std::size_t record, std::size_t offset) { return record * 187 + offset; };

    add("empty-base", image_of(with({})));
    add("john-on-general", image_of(with({message(GENERAL, "John Doe")})));
    add("jane-on-local-group-1", image_of(with({message(LOCAL, "Jane Roe")})));
    add("sysop-on-echomail-group-3", image_of(with({message(ECHO, "Sysop")})));
    add("all-on-netmail-board", image_of(with({message(NETMAIL, "All")})));
    // Nobody is listed; John Doe is in no group of the Local board's entry.
    add("nobody-selected", image_of(with({message(GENERAL, "Nobody"), message(LOCAL, "John Doe")})));
    add("mixed", image_of(mixed_board()));

    // Printf conversions, control bytes, an escape sequence and bytes above 0x7F go into the text
    // and the fields below. The to name stays John Doe, as in john-on-general, so that the message
    // can still be selected.
    fixture::Message hostile = message(GENERAL, "John Doe", "%s%n%x\x01" "KLUDGE\r\xFF\x7F\x1B[2J%n\r");
    hostile.from = "%s%n%x";
    hostile.subject = "\x07\x08\r\n\xFF\0%s"s;
    hostile.date = "%n%n%n%n";
    hostile.time = "\xFF\xFF:\x01";
    add("hostile-content", image_of(with({hostile})));

    std::vector<fixture::Message> many;
    // Five boards and three names share no factor, so the first 15 messages cover all 15 pairs.
    // The text grows by 12 bytes a message, from a lone CR to 277 bytes; the last two, with 265
    // and 277, need a second block.
    for (int i = 0; i < 24; ++i)
        many.push_back(message(static_cast<std::uint8_t>(1 + i % 5),
                               i % 3 == 0 ? "John Doe" : i % 3 == 1 ? "Jane Roe" : "Sysop",
                               std::string(static_cast<std::size_t>(12 * i), 'm') + "\r"));
    fixture::Board many_board = fuzz_support::job_board();
    for (const fixture::Message& m : many)
        many_board.message(m);
    add("many-messages", image_of(many_board));

    // One header and 301 bytes of text, which fill two blocks: 255 bytes and 46. The offsets and
    // sizes changed below rely on this shape.
    const BaseImage one = image_of(with({message(GENERAL, "John Doe", std::string(300, 'x') + "\r")}));
    const BaseImage mixed = image_of(mixed_board());
    // Offset 42 is the length byte of the to name. A length of 200 runs from offset 43 to 242,
    // past the end of the 187-byte record; the 127 of the next seed ends at 169, within the record
    // but beyond the name's own field.
    add("to-name-length-200", changed(one, [&](BaseImage& i) { i.files[2][header(0, 42)] = 200; }));
    add("to-name-length-127", changed(one, [&](BaseImage& i) { i.files[2][header(0, 42)] = 127; }));
    add("subject-length-255", changed(one, [&](BaseImage& i) { i.files[2][header(0, 114)] = 255; }));
    // The date has room for 8 characters, at offsets 34 to 41; a ninth is the length byte of the
    // to name at 42.
    add("date-length-9", changed(one, [&](BaseImage& i) { i.files[2][header(0, 33)] = 9; }));
    // Offset 10 is the low byte of the block count: it claims nine blocks where MSGTXT.BBS holds
    // two.
    add("block-count-beyond-msgtxt", changed(one, [&](BaseImage& i) { i.files[2][header(0, 10)] = 9; }));
    add("start-block-65535", changed(one, [&](BaseImage& i) {
        i.files[2][header(0, 8)] = 0xFF;
        i.files[2][header(0, 9)] = 0xFF;
    }));
    // The start block is little-endian at offsets 8 and 9. With the count left at two, the text
    // would take blocks 65534 and 65535, the last numbers that 16 bits can hold.
    add("start-block-65534-two-blocks", changed(one, [&](BaseImage& i) {
        i.files[2][header(0, 8)] = 0xFE;
        i.files[2][header(0, 9)] = 0xFF;
    }));
    // Each block is 256 bytes, so offsets 0 and 256 are the length bytes of the first and the
    // second block.
    add("text-block-length-0-and-255", changed(one, [&](BaseImage& i) {
        i.files[4][0] = 0;
        i.files[4][256] = 255;
    }));
    // An index record is three bytes: the message number, low byte first, and then the board. The
    // header keeps its board, so that the two disagree.
    add("index-board-0", changed(mixed, [&](BaseImage& i) { i.files[1][2] = 0; }));
    add("index-board-250", changed(mixed, [&](BaseImage& i) { i.files[1][2] = 250; }));
    add("header-board-differs", changed(one, [&](BaseImage& i) { i.files[2][header(0, 26)] = 7; }));
    // 0xFFF0 is -16 as a signed number: negative like the -1 of a deleted message, but not equal
    // to it.
    add("index-number-negative", changed(mixed, [&](BaseImage& i) {
        i.files[1][0] = 0xF0;
        i.files[1][1] = 0xFF;
    }));
    add("index-number-zero", changed(mixed, [&](BaseImage& i) {
        i.files[1][0] = 0;
        i.files[1][1] = 0;
    }));
    add("msgidx-part-record", changed(one, [&](BaseImage& i) { i.files[1].push_back(0x01); }));
    // Two of a record's three bytes: a complete message number with no board behind it.
    add("msgidx-two-part-bytes", changed(mixed, [&](BaseImage& i) {
        i.files[1].push_back(0x02);
        i.files[1].push_back(0x00);
    }));
    add("msginfo-short", changed(one, [&](BaseImage& i) { i.files[0].pop_back(); }));
    add("msginfo-long", changed(one, [&](BaseImage& i) { i.files[0].push_back(0); }));
    add("msginfo-empty", changed(one, [&](BaseImage& i) { i.files[0].clear(); }));
    // Takes away one whole header, so that the last index record has none, while the file still
    // ends on a record boundary.
    add("msghdr-shorter-than-msgidx", changed(mixed, [&](BaseImage& i) { i.files[2].resize(i.files[2].size() - 187); }));
    add("msghdr-part-record", changed(one, [&](BaseImage& i) { i.files[2].resize(i.files[2].size() - 5); }));
    add("msgtoidx-short", changed(mixed, [&](BaseImage& i) { i.files[3].resize(i.files[3].size() - 36); }));
    add("msgtxt-part-block", changed(one, [&](BaseImage& i) { i.files[4].resize(i.files[4].size() - 100); }));
    add("msgtxt-empty", changed(one, [&](BaseImage& i) { i.files[4].clear(); }));
    add("high-msg-32767", image_of(with({message(GENERAL, "John Doe")}).high_msg(32767)));
    add("high-msg-negative", image_of(with({message(GENERAL, "John Doe")}).high_msg(-3)));
    // The index at its limit, filled up with records of deleted messages: 10000
    // records refuse the load; with 9999 the netmail takes the last slot and
    // the board copy after it finds none.
    auto filled_index = [&](std::size_t records) {
        // The one real message is record 0, and the filling brings the index to exactly the asked
        // count: 9999 records are 29997 bytes. Even 30000 bytes stay below MAX_FILE_BYTES, beyond
        // which the encoder would cut the file. The other files do not grow along with it.
        return changed(image_of(with({message(GENERAL, "John Doe")})), [&](BaseImage& i) {
            while (i.files[1].size() < records * 3) {
                i.files[1].push_back(0xFF);
                i.files[1].push_back(0xFF);
                i.files[1].push_back(0);
            }
        });
    };
    add("index-10000-records", filled_index(10000));
    add("index-full-during-run", filled_index(9999));
    for (std::size_t file = 0; file < BASE_FILES; ++file)
        add(std::string("absent-") + BASE_FILE_NAMES[file],
            changed(one, [&](BaseImage& i) { i.flags = static_cast<std::uint8_t>(1u << file); }));
    add("lower-case-names", changed(mixed, [&](BaseImage& i) { i.flags = FLAG_LOWER_CASE_NAMES; }));
    return seeds;
}

}  // namespace

// Makes both directories before the first seed is written. Nothing here removes files, so a seed
// that was renamed or dropped stays in the corpus until it is deleted by hand. An exception ends
// the run with 1 and leaves the seeds written up to then; wrong arguments give 2.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SCRIPT_READER_DIR WHOLE_RUN_DIR\n", argv[0]);
        return 2;
    }
    try {
        fs::path script_dir = argv[1];
        fs::path whole_run_dir = argv[2];
        fs::create_directories(script_dir);
        fs::create_directories(whole_run_dir);
        for (const ScriptSeed& seed : script_seeds())
            write_seed(script_dir, seed.name,
                       fuzz_support::encode_script_input(seed.script, seed.board.config_bytes()));
        for (const WholeRunSeed& seed : whole_run_seeds())
            write_seed(whole_run_dir, seed.name, fuzz_support::encode_base_image(seed.image));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
