// What a value parser of the script tells of the text it read, beyond its
// success: the numbers it read as another value than the one written, and
// why it failed. The statement handler says them on standard error; the
// console and the values read are the same with or without them.
#pragma once

#include <string>
#include <vector>

namespace veldorin {

struct ReadNotes {
    // One text for each number read as another value than the one written,
    // in the order read: "70000 in NODE 2:70000/7 is read as net 4464
    // (numbers are taken modulo 65536)".
    std::vector<std::string> wrapped;
    // On failure, the text at which reading failed, quoted as written, and
    // why: "\"2:0/7\" is not a node address: the net is 0".
    std::string failed;
};

}  // namespace veldorin
