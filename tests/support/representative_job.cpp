// The representative job of the fault, crash and power-cut tests.
#include "representative_job.h"

#include <string>

#include "board_builder.h"

namespace fixture {

namespace {

const char* const SCRIPT =
    "NAME John Doe, NODE 2:310/7, KEEP\n"
    "NAME Peter Pan @5, FILE SHARED.TXT, DELETE\n"
    "NAME Maria Schulz, BOARD #4 FILE SHARED.TXT, DELETE\n"
    "NAME Anna Berger, NODE 2:310/9.2 BOARD #4 FILE ANNA.TXT\n"
    "FROMBOARD #2, NODE BOARD FILE\n"
    "FROMBOARD #1 @5, FILE\n"
    "FROMBOARD #3, NODE FILE, KILL\n";

}  // namespace

void write_representative_job(const std::filesystem::path& dir)
{
    Board board;
    board.netmail_board(1).area(1, "Netmail").area(2, "General").area(3, "Sysop").area(4, "Privmail");
    auto add = [&](std::uint8_t on, const char* to, std::string text, std::uint8_t attr = 0) {
        Message m;
        m.board = on;
        m.to = to;
        m.text = std::move(text);
        m.msg_attr = attr;
        board.message(m);
    };
    add(2, "John Doe", "First line\r\x01MSGID: 2:310/4 1\rSecond line with some words\r");
    add(2, "Somebody Else", "Not for us\r");
    add(2, "Maria Schulz", std::string(700, 'm') + "\r", 0x08);
    add(2, "Anna Berger", "Hello Anna\r" + std::string(300, 'a') + " tail\r");
    add(1, "Peter Pan", "Netmail for Peter\r");
    add(3, "John Doe", "From the sysop board\r");
    add(2, "Peter Pan", "Peter on General: no way fits\r");
    board.write(dir);
    // The export queues as a board program left them: the netmail to Peter
    // Pan (position 4) and another message queued for the tosser, and Maria
    // Schulz's message in the echomail queue. The run deletes both originals.
    write_file(dir / "NETMAIL.BBS", std::string("\x04\x00\x01\x00", 4));
    write_file(dir / "ECHOMAIL.BBS", std::string("\x02\x00", 2));
    write_file(dir / "SHARED.TXT", std::string("Earlier text\r\n"));
    write_file(dir / "S.SCR", std::string(SCRIPT));
}

}  // namespace fixture
