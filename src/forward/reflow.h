// The ASCII export's text reflow: soft line ends become blanks, kludge lines
// and LFs are dropped, CRs become CR LF line ends, and lines are broken at
// their last blank before they pass 80 columns.
#pragma once

#include <string>

namespace veldorin {

std::string reflow_text(const std::string& text);

// The same appended to `out`, with `cleaned` as the buffer of the cleaning
// pass; both are kept by the caller from message to message.
void reflow_into(const std::string& text, std::string& cleaned, std::string& out);

}  // namespace veldorin
