// --check: the consistency rules of the message base, one text per problem found.
#pragma once

#include <string>
#include <vector>

#include "dump/base_files.h"

namespace veldorin::dump {

// The problems of the base, in a fixed order: file sizes, then each position
// in turn, then the numbers live at more than one position, then the
// MSGINFO.BBS counters. Empty when the base is consistent.
std::vector<std::string> check_base(const MessageBase& base);

// The closing line of --check.
std::string check_summary(std::size_t problems);

}  // namespace veldorin::dump
