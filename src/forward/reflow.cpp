// The export's text reflow: kludges dropped, CR LF line ends, lines broken
// before they pass 80 columns.
#include "forward/reflow.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace veldorin {

namespace {

// The counted bytes a line holds at most: the byte that would make it 80
// breaks it.
constexpr std::size_t LINE_BYTES = 79;

// The bytes that the cleaning does not copy as they are.
struct SpecialBytes {
    bool table[256] = {};
    constexpr SpecialBytes()
    {
        table[static_cast<unsigned char>('\r')] = true;
        table[static_cast<unsigned char>('\n')] = true;
        table[0x01] = true;
        table[0x8D] = true;
    }
};
constexpr SpecialBytes special_bytes;

// Whether one of the eight bytes of `word` may be special: never false when
// one is, so that a run of ordinary bytes is passed over a word at a time
// and only the word that ends it is looked at byte by byte. The special
// bytes are all below 0x0E or above 0x7F, which two masks tell at once; a
// tab or a code page 437 letter only costs the look byte by byte. The
// answer does not depend on the machine's byte order.
inline bool may_hold_special(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    static_assert('\r' < 0x0E && '\n' < 0x0E && 0x01 < 0x0E);
    // A byte below 0x0E, or one with its high bit set.
    return (((word - ones * 0x0E) & ~word) | word) & highs;
}

const char* next_special(const char* p, const char* end)
{
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (may_hold_special(word))
            break;
        p += 8;
    }
    while (p < end && !special_bytes.table[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

}  // namespace

std::string reflow_text(const std::string& text)
{
    std::string out;
    reflow_into(text, out);
    return out;
}

void reflow_into(std::string_view text, std::string& out)
{
    Reflow reflow;
    reflow.feed(text, out);
    reflow.finish(out);
}

// The cleaning: soft line ends become blanks, kludge lines (from the 0x01 up
// to and with their CR) and LFs go, CRs become line ends. What is left goes
// on to the breaking of lines in runs of ordinary bytes, written straight
// into `out`, where the line in hand stays until the feed ends.
void Reflow::feed(std::string_view text, std::string& out)
{
    // The caller may take what was appended away between pieces: the line
    // in hand waits in line_ meanwhile.
    line_start_ = out.size();
    out += line_;
    line_.clear();
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        if (in_kludge_) {
            const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(end - p));
            if (cr == nullptr)
                break;
            p = static_cast<const char*>(cr) + 1;
            in_kludge_ = false;
            continue;
        }
        const char* q = next_special(p, end);
        put(p, static_cast<std::size_t>(q - p), out);
        if (q == end)
            break;
        const char c = *q;
        p = q + 1;
        if (c == '\x8D')
            put(" ", 1, out);
        else if (c == '\x01')
            in_kludge_ = true;
        else if (c == '\r')
            put_line_end(out);
        // An LF is dropped.
    }
    line_.assign(out, line_start_, std::string::npos);
    out.resize(line_start_);
}

void Reflow::finish(std::string& out)
{
    out += line_;
    line_.clear();
    in_kludge_ = false;
}

// Bytes of a line, none of them a line end: the line in hand is the tail of
// `out` from line_start_, since the byte that would be its 80th may take
// some of it back.
void Reflow::put(const char* bytes, std::size_t count, std::string& out)
{
    while (count > 0) {
        const std::size_t held = out.size() - line_start_;
        if (held < LINE_BYTES) {
            const std::size_t take = std::min(LINE_BYTES - held, count);
            out.append(bytes, take);
            bytes += take;
            count -= take;
            continue;
        }
        const char byte = *bytes++;
        --count;
        break_line(false, byte, out);
    }
}

void Reflow::put_line_end(std::string& out)
{
    if (out.size() - line_start_ < LINE_BYTES) {
        out += "\r\n";
        line_start_ = out.size();
        return;
    }
    break_line(true, '\0', out);
}

// The line is full and another byte (or a line end) comes: the line breaks
// at the nearest blank among its bytes, which goes, and what followed the
// blank starts the next line again. The byte after a break is written
// without being counted, so the next line may hold one byte more.
void Reflow::break_line(bool at_line_end, char byte, std::string& out)
{
    char again[LINE_BYTES];
    std::size_t again_count = 0;
    const std::size_t in_line = std::string_view(out).substr(line_start_).rfind(' ');
    if (in_line != std::string_view::npos) {
        const std::size_t blank = line_start_ + in_line;
        again_count = out.size() - blank - 1;
        std::memcpy(again, out.data() + blank + 1, again_count);
        out.resize(blank);
    }
    out += "\r\n";
    if (again_count == 0) {
        if (at_line_end)
            out += "\r\n";
        else
            out += byte;
        line_start_ = out.size();
        return;
    }
    out += again[0];
    line_start_ = out.size();
    put(again + 1, again_count - 1, out);
    if (at_line_end)
        put_line_end(out);
    else
        put(&byte, 1, out);
}

}  // namespace veldorin
