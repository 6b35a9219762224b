// The ASCII export's text reflow: soft line ends become blanks, kludge lines
// and LFs are dropped, CRs become CR LF line ends, and lines are broken at
// their last blank before they pass 80 columns.
#pragma once

#include <string>

namespace veldorin {

std::string reflow_text(const std::string& text);

}  // namespace veldorin
