// The default output: the MSGINFO.BBS counters, then one line per message position.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <vector>

#include "baseview/base_image.h"
#include "baseview/board_names.h"

namespace veldorin::dump {

struct ListingFilter {
    std::optional<int> board;          // only positions on this board
    std::optional<std::size_t> position;  // only this position
    std::optional<std::int16_t> number;   // only positions whose index record or header has this number
    bool text = false;                 // each message's text after its line
};

// The positions whose index record or header carries `number`, in index order.
std::vector<std::size_t> positions_numbered(const BaseImage& base, std::int16_t number);

void write_listing(std::FILE* out, const BaseImage& base, const BoardNames& names,
                   const ListingFilter& filter);

}  // namespace veldorin::dump
