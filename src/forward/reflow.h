// The ASCII export's text reflow: soft line ends become blanks, kludge lines
// and LFs are dropped, CRs become CR LF line ends, and lines are broken at
// their last blank before they pass 80 columns.
#pragma once

#include <string>
#include <string_view>

namespace veldorin {

std::string reflow_text(const std::string& text);

// The same appended to `out`.
void reflow_into(std::string_view text, std::string& out);

// The reflow of a text handed over in pieces, cut anywhere: what it appends
// to `out` over all its pieces and finish() is what reflow_into() appends
// for the whole text. It holds no more than the line in hand, so that a
// text of any length can be reflowed as it is read.
class Reflow {
public:
    void feed(std::string_view text, std::string& out);
    void finish(std::string& out);

private:
    void put(const char* bytes, std::size_t count, std::string& out);
    void put_line_end(std::string& out);
    void break_line(bool at_line_end, char byte, std::string& out);

    bool in_kludge_ = false;  // within a kludge line, which goes up to its CR
    std::string line_;        // the counted bytes of the line in hand, between feeds
    std::size_t line_start_ = 0;  // where the line in hand starts in `out`, during a feed
};

}  // namespace veldorin
