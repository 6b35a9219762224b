// What the engine did with each message it forwarded, for whoever keeps a
// record of a run beside its fixed console (a log file, a preview): every
// way the message went, with its destination, and what became of the
// original. Told once the message is complete; a run that is later taken
// back whole says so on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/tables.h"

namespace veldorin {

struct ForwardedWay {
    enum class Kind : std::uint8_t { netmail, copy, file };
    Kind kind = Kind::netmail;
    // Netmail and copy: the new message's number.
    std::int16_t number = 0;
    // Netmail: the node as written into the header, and the point its TOPT
    // line names (0: none).
    NetAddress address;
    // Copy: the board it went into.
    std::uint8_t board = 0;
    std::string board_name;
    // File: the path as the script gives it, and where it lies here.
    std::string path;
    std::string system_path;
};

struct ForwardedMessage {
    std::int16_t number = 0;  // the original's number
    std::uint8_t board = 0;   // and its board
    std::string board_name;   // as the board entry names it
    std::string addressee;    // as the console shows them
    std::string sender;
    std::vector<ForwardedWay> ways;
    bool kept = false;  // kept and marked forwarded, or else deleted
};

class RunReport {
public:
    virtual ~RunReport() = default;
    virtual void forwarded(const ForwardedMessage& message) = 0;
};

// The one line that says where a message went, for the log and the preview
// alike: "Msg 12 to JOHN DOE (board 2 GENERAL): netmail 34 to 2:310/7; copy
// 35 into board 4 PRIVMAIL; file EXPORT\JOHN.TXT (EXPORT/john.txt); original
// kept, marked forwarded". Netmail names the node as the header holds it,
// and the point of its TOPT line apart; names and paths are shown as the
// console shows them, bytes as stored (the log converts the names to UTF-8).
std::string forwarded_line(const ForwardedMessage& message);

}  // namespace veldorin
