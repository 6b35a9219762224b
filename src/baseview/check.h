// The consistency rules of the message base, one text per problem found: what
// veldorin-dump --check lists, and what a repair names as left unmended.
#pragma once

#include <string>
#include <vector>

#include "baseview/base_image.h"

namespace veldorin::baseview {

// The problems of the base, in a fixed order: file sizes, then each position
// in turn, then the numbers live at more than one position, then the
// MSGINFO.BBS counters. Empty when the base is consistent.
std::vector<std::string> check_base(const BaseImage& base);

// The closing line of --check.
std::string check_summary(std::size_t problems);

}  // namespace veldorin::baseview
