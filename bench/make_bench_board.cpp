// Writes one of the benchmark boards into a directory, with its script BENCH.SCR.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "board_builder.h"

namespace {

// Mail-like text of about `length` bytes: lines of words ended by CR, a
// kludge line first and a tear and origin line last.
std::string mail_text(std::mt19937& random, std::size_t length)
{
    static const char* const words[] = {"the", "board", "message", "netmail", "echo", "point",
                                        "node", "sysop", "forward", "reply", "tomorrow", "file",
                                        "request", "modem", "upload", "thanks", "about", "with"};
    std::string text = "\x01MSGID: 2:310/4 1234abcd\r";
    std::size_t column = 0;
    while (text.size() < length) {
        const char* word = words[random() % (sizeof words / sizeof words[0])];
        text += word;
        column += std::char_traits<char>::length(word) + 1;
        if (column > 60 + random() % 15) {
            text += '\r';
            column = 0;
        } else {
            text += ' ';
        }
    }
    text += "\r--- \r * Origin: A benchmark board (2:310/4)\r";
    return text;
}

// Mostly short texts with a tail of long ones, a few hundred bytes to 20 KB,
// small enough on average that the copies still fit below 16 MiB of text.
std::size_t mixed_length(std::mt19937& random)
{
    if (random() % 20 == 0)
        return 2000 + random() % 18000;
    return 300 + random() % 900;
}

std::string person(int i) { return "Person Number " + std::to_string(i); }

// What a board kind is given besides the board and the script.
struct Shape {
    int scale = 1;        // 10 for the small boards of a smoke run
    double size = 1.0;    // 0.5 or 2 for the halved or doubled form
    // Directories and files beside the base, relative to the board directory.
    std::vector<std::string> directories;
    std::vector<std::pair<std::string, std::string>> files;
    // Zero-filled records behind the last header of MSGHDR.BBS.
    std::size_t zero_header_records = 0;

    int scaled(int count) const { return count / scale; }
    // The one dimension a kind is about, halved or doubled.
    int sized(int count) const { return static_cast<int>(count * size) / scale; }
};

void forward_all(fixture::Board& board, std::string& script, std::mt19937& random, Shape& shape)
{
    for (int b = 2; b <= 22; ++b)
        board.area(b, "Area " + std::to_string(b));
    for (int i = 0; i < shape.scaled(3333); ++i) {
        fixture::Message m;
        m.board = static_cast<std::uint8_t>(2 + i % 20);
        m.to = person(i % 20);
        m.from = "Sender " + std::to_string(i % 97);
        m.subject = "Subject " + std::to_string(i);
        m.text = mail_text(random, mixed_length(random));
        board.message(m);
    }
    for (int n = 0; n < 20; ++n)
        script += "NAME " + person(n) + ", NODE 2:310/" + std::to_string(100 + n) +
                  " BOARD #22 FILE PERSON" + std::to_string(n) + ".TXT, DELETE\n";
    for (int b = 2; b <= 21; ++b)
        script += "FROMBOARD #" + std::to_string(b) + ", NODE BOARD FILE\n";
}

void scan_heavy(fixture::Board& board, std::string& script, std::mt19937& random, Shape& shape)
{
    board.area(2, "Busy");
    for (int i = 0; i < shape.scaled(9999); ++i) {
        fixture::Message m;
        m.board = 2;
        m.to = "Reader " + std::to_string(i % 400);
        m.text = mail_text(random, 300);
        board.message(m);
    }
    for (int n = 0; n < 300; ++n)
        script += "NAME " + person(n) + ", NODE 2:310/" + std::to_string(100 + n) + "\n";
    for (int e = 0; e < 200; ++e)
        script += "FROMBOARD Busy, NODE\n";
}

void typical(fixture::Board& board, std::string& script, std::mt19937& random, Shape& shape)
{
    for (int b = 2; b <= 51; ++b)
        board.area(b, "Area " + std::to_string(b));
    for (int i = 0; i < shape.scaled(9000); ++i) {
        fixture::Message m;
        m.board = static_cast<std::uint8_t>(2 + i % 50);
        m.to = (i % 10 == 0) ? person(i % 300) : "Reader " + std::to_string(i % 400);
        m.text = mail_text(random, 300 + random() % 1200);
        board.message(m);
    }
    for (int n = 0; n < 300; ++n)
        script += "NAME " + person(n) + ", NODE 2:310/" + std::to_string(100 + n) + ", KEEP\n";
    for (int b = 2; b <= 51; ++b)
        script += "FROMBOARD #" + std::to_string(b) + ", NODE\n";
}

// FILE items whose files exist only under lower-case names, in a directory
// of many other files: each item is found by its name regardless of case.
// Sized by the number of other files.
void file_items(fixture::Board& board, std::string& script, std::mt19937& random, Shape& shape)
{
    board.area(2, "Local");
    const int items = shape.scaled(300);
    shape.directories.push_back("EXPORT");
    for (int n = 0; n < items; ++n)
        shape.files.emplace_back("EXPORT/person" + std::to_string(n) + ".txt", "");
    for (int f = 0; f < shape.sized(30000); ++f)
        shape.files.emplace_back("EXPORT/mail" + std::to_string(f) + ".txt", "");
    // A few of the items get mail, so that the run writes some of the files.
    for (int i = 0; i < shape.scaled(100); ++i) {
        fixture::Message m;
        m.board = 2;
        m.to = (i % 3 == 0) ? person(i * 7 % items) : "Reader " + std::to_string(i);
        m.text = mail_text(random, 300 + random() % 1200);
        board.message(m);
    }
    for (int n = 0; n < items; ++n)
        script += "NAME " + person(n) + ", FILE EXPORT\\PERSON" + std::to_string(n) + ".TXT, KEEP\n";
    script += "FROMBOARD #2, FILE\n";
}

// Every message is addressed to a listed name, but every board entry asks
// for groups that no name has: nothing is forwarded. Sized by the entries.
void groups_miss(fixture::Board& board, std::string& script, std::mt19937& random, Shape& shape)
{
    board.area(2, "Busy");
    for (int i = 0; i < shape.scaled(9999); ++i) {
        fixture::Message m;
        m.board = 2;
        m.to = person(i % 300);
        m.text = mail_text(random, 300);
        board.message(m);
    }
    for (int n = 0; n < 300; ++n)
        script += "NAME " + person(n) + " @" + std::to_string(1 + n % 100) + " @" +
                  std::to_string(1 + (n + 37) % 100) + ", NODE 2:310/" + std::to_string(100 + n) + "\n";
    for (int e = 0; e < shape.sized(200); ++e) {
        script += "FROMBOARD Busy";
        for (int g = 0; g < 1 + e % 10; ++g)
            script += " @" + std::to_string(101 + (e + 10 * g) % 100);
        script += ", NODE\n";
    }
}

// Every message is addressed to a listed name and was forwarded and kept by
// an earlier run: nothing is forwarded again. Sized by the entries.
void kept_again(fixture::Board& board, std::string& script, std::mt19937& random, Shape& shape)
{
    board.area(2, "Busy");
    for (int i = 0; i < shape.scaled(9999); ++i) {
        fixture::Message m;
        m.board = 2;
        m.to = person(i % 300);
        m.msg_attr = 0x80;  // forwarded
        m.text = mail_text(random, 300);
        board.message(m);
    }
    for (int n = 0; n < 300; ++n)
        script += "NAME " + person(n) + ", NODE 2:310/" + std::to_string(100 + n) + ", KEEP\n";
    for (int e = 0; e < shape.sized(200); ++e)
        script += "FROMBOARD Busy, NODE\n";
}

// A comment of a few to some hundred bytes, in the forms sysops write them.
std::string comment_line(std::mt19937& random)
{
    static const char* const leads[] = {";", "; ", ";;; ", "  ; ", "\t;", "    ;-- "};
    static const char* const words[] = {"forward", "mail", "for", "the", "points", "of", "this",
                                        "node", "was", "moved", "to", "board", "since", "1994",
                                        "ask", "sysop", "before", "changing", "NAME", "FILE"};
    std::string line = leads[random() % (sizeof leads / sizeof leads[0])];
    const std::size_t length = random() % 8 == 0 ? 200 + random() % 300 : random() % 90;
    while (line.size() < length) {
        line += words[random() % (sizeof words / sizeof words[0])];
        line += ' ';
    }
    return line + "\n";
}

// A script at the table limits, every statement as long as it may be, among
// many comment lines, on a small board. Sized by the comment lines.
void comments(fixture::Board& board, std::string& script, std::mt19937& random, Shape& shape)
{
    for (int b = 2; b <= 200; ++b)
        board.area(b, "Area " + std::to_string(b));
    auto long_person = [](int n) {
        std::string number = std::to_string(n);
        return "Comment Reader With A Long Name " + std::string(3 - number.size(), '0') + number;
    };
    auto file_name = [](int n) {
        std::string number = std::to_string(n);
        return "READER-" + std::string(3 - number.size(), '0') + number + "-OF-THE-LONG-COMMENTED-BENCHMARK-SCRIPT.TXT";
    };
    for (int i = 0; i < shape.scaled(300); ++i) {
        fixture::Message m;
        m.board = static_cast<std::uint8_t>(2 + i % 100);
        m.to = (i % 5 == 0) ? long_person(i * 7 % 300) : "Reader " + std::to_string(i);
        m.text = mail_text(random, 300 + random() % 1200);
        board.message(m);
    }

    std::vector<std::string> statements = {"FORWARDTEXT YES\n", "KEEPORIGINAL NO\n", "POINTNET 31004\n"};
    shape.directories.push_back("EXPORT");
    for (int n = 0; n < 300; ++n) {
        std::string line = "NAME " + long_person(n);
        for (int g = 1; g <= 10; ++g)
            line += " @" + std::to_string(g);
        line += ", NODE 2:310/" + std::to_string(100 + n) + "." + std::to_string(1 + n % 50) +
                " BOARD #200 FILE EXPORT\\" + file_name(n) + ", KEEP ; " + std::to_string(n) + "\n";
        statements.push_back(line);
        shape.files.emplace_back("EXPORT/" + file_name(n), "");
    }
    for (int e = 0; e < 200; ++e) {
        std::string line = "FROMBOARD #" + std::to_string(2 + e % 100);
        for (int g = 1; g <= 10; ++g)
            line += " @" + std::to_string(10 * g);
        statements.push_back(line + ", NODE BOARD FILE, PRIVATE KILL ; entry " + std::to_string(e) + "\n");
    }

    // The comments go between the statements, the remainder behind the last.
    const std::size_t lines = static_cast<std::size_t>(shape.sized(100000));
    const std::size_t between = lines / (statements.size() + 1);
    std::size_t written = 0;
    for (const std::string& statement : statements) {
        for (std::size_t c = 0; c < between; ++c, ++written)
            script += comment_line(random);
        script += statement;
    }
    for (; written < lines; ++written)
        script += comment_line(random);
}

// A consistent base at the index's limit, which the base tools read through:
// short texts, so that the doubled form still has 16-bit block numbers.
// Sized by the messages.
void consistent(fixture::Board& board, std::string& script, std::mt19937& random, Shape& shape)
{
    for (int b = 2; b <= 21; ++b)
        board.area(b, "Area " + std::to_string(b));
    for (int i = 0; i < shape.sized(10000); ++i) {
        fixture::Message m;
        m.board = static_cast<std::uint8_t>(2 + i % 20);
        m.to = "Reader " + std::to_string(i % 400);
        m.from = "Sender " + std::to_string(i % 97);
        m.subject = "Subject " + std::to_string(i);
        m.text = mail_text(random, 200 + random() % 300);
        board.message(m);
    }
    script += "NAME " + person(0) + ", NODE 2:310/100\nFROMBOARD #2, NODE\n";
}

// The consistent base with the tail a crash leaves in MSGHDR.BBS: headers
// that were never written, all zero, three for every ten messages.
void zero_tail(fixture::Board& board, std::string& script, std::mt19937& random, Shape& shape)
{
    consistent(board, script, random, shape);
    shape.zero_header_records = static_cast<std::size_t>(shape.sized(3000));
}

// Every message is addressed to a listed name whose only way is a copy into
// a board, while every board entry allows netmail only: each entry names
// each message on the console and forwards none. Sized by the entries.
void no_way_fits(fixture::Board& board, std::string& script, std::mt19937& random, Shape& shape)
{
    board.area(2, "Busy").area(3, "Copies");
    for (int i = 0; i < shape.scaled(9999); ++i) {
        fixture::Message m;
        m.board = 2;
        m.to = person(i % 300);
        m.text = mail_text(random, 300);
        board.message(m);
    }
    for (int n = 0; n < 300; ++n)
        script += "NAME " + person(n) + ", BOARD #3\n";
    for (int e = 0; e < shape.sized(200); ++e)
        script += "FROMBOARD Busy, NODE\n";
}

// One message of 65,000 full blocks, the largest a base can hold beside its
// forwardings' headers, to a name forwarded in the one way `ways` names.
// Halved, it is 32,500 blocks; it cannot be doubled.
void largest_text(fixture::Board& board, std::string& script, std::mt19937& random, Shape& shape,
                  const std::string& item, const std::string& flag)
{
    board.area(2, "Local").area(3, "Copies");
    fixture::Message m;
    m.board = 2;
    m.to = person(0);
    m.text = mail_text(random, static_cast<std::size_t>(shape.sized(65000)) * 255);
    m.text.resize(static_cast<std::size_t>(shape.sized(65000)) * 255, ' ');
    board.message(m);
    script += "NAME " + person(0) + ", " + item + ", KEEP\nFROMBOARD #2, " + flag + "\n";
}

void largest_node(fixture::Board& board, std::string& script, std::mt19937& random, Shape& shape)
{
    largest_text(board, script, random, shape, "NODE 2:310/100", "NODE");
}

void largest_board(fixture::Board& board, std::string& script, std::mt19937& random, Shape& shape)
{
    largest_text(board, script, random, shape, "BOARD #3", "BOARD");
}

void largest_file(fixture::Board& board, std::string& script, std::mt19937& random, Shape& shape)
{
    largest_text(board, script, random, shape, "FILE LARGEST.TXT", "FILE");
}

// A comment of 64 MiB behind a statement, on a small board. Sized by the
// comment.
void long_comment(fixture::Board& board, std::string& script, std::mt19937& random, Shape& shape)
{
    board.area(2, "Local");
    for (int i = 0; i < 30; ++i) {
        fixture::Message m;
        m.board = 2;
        m.to = (i % 3 == 0) ? person(i % 5) : "Reader " + std::to_string(i);
        m.text = mail_text(random, 300 + random() % 1200);
        board.message(m);
    }
    for (int n = 0; n < 5; ++n)
        script += "NAME " + person(n) + ", NODE 2:310/" + std::to_string(100 + n) + ", KEEP\n";
    script += "FROMBOARD #2, NODE ;";
    const std::size_t length = static_cast<std::size_t>(64.0 * 1024 * 1024 * shape.size) / static_cast<std::size_t>(shape.scale);
    std::string comment = comment_line(random);
    while (script.size() < length) {
        comment.back() = ' ';
        script += comment;
        comment = comment_line(random);
    }
    script += "\n";
}

// A full base, most of whose mail is deleted: the first tenth, and every
// third message after it, spread over 20 boards, with the queues and the
// last-read pointers of 200 users beside it. For veldorin-pack, which
// bench/pack.sh times; its script forwards nothing.
void deleted_many(fixture::Board& board, std::string& script, std::mt19937& random, Shape& shape)
{
    for (int b = 2; b <= 21; ++b)
        board.area(b, "Area " + std::to_string(b));
    const int messages = shape.scaled(9999);
    std::string echomail;
    for (int i = 0; i < messages; ++i) {
        fixture::Message m;
        m.board = static_cast<std::uint8_t>(2 + i % 20);
        m.to = person(i % 50);
        m.text = mail_text(random, 300 + random() % 1500);
        if (i < messages / 10 || i % 3 == 0) {
            m.msg_attr = 0x01;
            m.index_number = -1;
        } else if (i % 7 == 0) {
            m.msg_attr = 0x20;  // unsent echomail, in the queue
            echomail += static_cast<char>(i & 0xFF);
            echomail += static_cast<char>(i >> 8);
        }
        board.message(m);
    }
    board.high_msg(static_cast<std::int16_t>(messages));
    std::string lastread;
    for (int user = 0; user < 200; ++user)
        for (int b = 1; b <= 200; ++b) {
            const int pointer = b <= 21 ? static_cast<int>(random() % (messages + 1)) : 0;
            lastread += static_cast<char>(pointer & 0xFF);
            lastread += static_cast<char>(pointer >> 8);
        }
    shape.files.emplace_back("ECHOMAIL.BBS", echomail);
    shape.files.emplace_back("LASTREAD.BBS", lastread);
    script += "NAME Nobody At All, NODE 2:310/7\nFROMBOARD #2, NODE\n";
}

struct Kind {
    const char* name;
    void (*make)(fixture::Board&, std::string&, std::mt19937&, Shape&);
    int largest_size;  // how far it may be doubled within the table limits; 0: it has no size
};

const Kind kinds[] = {
    {"forward-all", forward_all, 0}, {"scan-heavy", scan_heavy, 0}, {"typical", typical, 0},
    {"file-items", file_items, 2},   {"groups-miss", groups_miss, 1}, {"kept-again", kept_again, 1},
    {"comments", comments, 2},       {"consistent", consistent, 2},   {"zero-tail", zero_tail, 2},
    {"no-way-fits", no_way_fits, 1}, {"largest-node", largest_node, 1}, {"largest-board", largest_board, 1},
    {"largest-file", largest_file, 1}, {"long-comment", long_comment, 2}, {"deleted-many", deleted_many, 0},
};

int usage()
{
    std::fprintf(stderr,
                 "usage: make_bench_board KIND DIRECTORY [small] [half|double]\n"
                 "KIND: forward-all scan-heavy typical file-items groups-miss kept-again comments\n"
                 "      consistent zero-tail no-way-fits largest-node largest-board largest-file long-comment\n"
                 "      deleted-many\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const Kind* kind = nullptr;
    for (const Kind& k : kinds)
        if (std::string(argv[1]) == k.name)
            kind = &k;
    if (kind == nullptr) {
        std::fprintf(stderr, "make_bench_board: unknown board %s\n", argv[1]);
        return usage();
    }
    Shape shape;
    for (int a = 3; a < argc; ++a) {
        const std::string option = argv[a];
        if (option == "small")
            shape.scale = 10;
        else if (option == "half")
            shape.size = 0.5;
        else if (option == "double")
            shape.size = 2;
        else
            return usage();
    }
    if (shape.size != 1 && kind->largest_size == 0) {
        std::fprintf(stderr, "make_bench_board: %s has no size to halve or double\n", kind->name);
        return 2;
    }
    if (shape.size > 1 && shape.size > kind->largest_size) {
        std::fprintf(stderr, "make_bench_board: %s is at the table limit and cannot be doubled\n", kind->name);
        return 2;
    }

    std::mt19937 random(20261223);
    fixture::Board board;
    board.own_address(2, 310, 4).netmail_board(1).area(1, "Netmail");
    std::string script = "DISPLAYLOG YES\n";
    kind->make(board, script, random, shape);

    const std::filesystem::path directory = argv[2];
    board.write(directory);
    fixture::write_file(directory / "BENCH.SCR", script);
    for (const std::string& sub : shape.directories)
        std::filesystem::create_directories(directory / sub);
    for (const auto& [path, bytes] : shape.files)
        fixture::write_file(directory / path, bytes);
    if (shape.zero_header_records > 0) {
        std::vector<unsigned char> headers = board.header_bytes();
        headers.resize(headers.size() + shape.zero_header_records * 187, 0);
        fixture::write_file(directory / "MSGHDR.BBS", headers);
    }
    return 0;
}
