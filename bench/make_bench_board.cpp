// Writes one of the benchmark boards (forward-all, scan-heavy, typical) into a directory, with its script.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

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

int scale = 1;  // 10 for the small boards of a smoke run

std::string person(int i) { return "Person Number " + std::to_string(i); }

void forward_all(fixture::Board& board, std::string& script, std::mt19937& random)
{
    for (int b = 2; b <= 22; ++b)
        board.area(b, "Area " + std::to_string(b));
    for (int i = 0; i < 3333 / scale; ++i) {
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

void scan_heavy(fixture::Board& board, std::string& script, std::mt19937& random)
{
    board.area(2, "Busy");
    for (int i = 0; i < 9999 / scale; ++i) {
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

void typical(fixture::Board& board, std::string& script, std::mt19937& random)
{
    for (int b = 2; b <= 51; ++b)
        board.area(b, "Area " + std::to_string(b));
    for (int i = 0; i < 9000 / scale; ++i) {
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "small")) {
        std::fprintf(stderr, "usage: make_bench_board forward-all|scan-heavy|typical DIRECTORY [small]\n");
        return 2;
    }
    if (argc == 4)
        scale = 10;
    const std::string kind = argv[1];
    std::mt19937 random(20261223);
    fixture::Board board;
    board.own_address(2, 310, 4).netmail_board(1).area(1, "Netmail");
    std::string script = "DISPLAYLOG YES\n";
    if (kind == "forward-all")
        forward_all(board, script, random);
    else if (kind == "scan-heavy")
        scan_heavy(board, script, random);
    else if (kind == "typical")
        typical(board, script, random);
    else {
        std::fprintf(stderr, "make_bench_board: unknown board %s\n", kind.c_str());
        return 2;
    }
    board.write(argv[2]);
    fixture::write_file(std::string(argv[2]) + "/BENCH.SCR", script);
    return 0;
}
