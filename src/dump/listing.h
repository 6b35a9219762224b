// The default output: the MSGINFO.BBS counters, then one line per message position.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>

#include "dump/base_files.h"
#include "dump/board_names.h"

namespace veldorin::dump {

struct ListingFilter {
    std::optional<int> board;          // only positions on this board
    std::optional<std::size_t> position;  // only this position
    bool text = false;                 // each message's text after its line
};

void write_listing(std::FILE* out, const MessageBase& base, const BoardNames& names,
                   const ListingFilter& filter);

}  // namespace veldorin::dump
