// The export's text reflow: kludges dropped, CR LF line ends, lines broken
// before they pass 80 columns.
#include "forward/reflow.h"

#include <algorithm>
#include <cstring>

namespace veldorin {

namespace {

// Marks a line end of the text in the cleaned form; the text's own LFs are
// dropped, so none can be mistaken for one.
constexpr char LINE_END = '\n';

// The bytes that the cleaning pass does not copy as they are.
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

// Pass 1: soft line ends become blanks, kludge lines and LFs go, CRs become
// line ends.
void clean_text(const std::string& text, std::string& cleaned)
{
    // Room for every byte; what is dropped is cut off at the end. A buffer
    // kept from message to message is only zero-filled where it grows.
    if (cleaned.size() < text.size())
        cleaned.resize(text.size());
    char* o = cleaned.data();
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        // Copy the run of ordinary bytes up to the next one that needs care.
        const char* q = p;
        while (q < end && !special_bytes.table[static_cast<unsigned char>(*q)])
            ++q;
        std::memcpy(o, p, static_cast<std::size_t>(q - p));
        o += q - p;
        if (q == end)
            break;
        char c = *q;
        p = q + 1;
        if (c == '\x8D') {
            *o++ = ' ';
        } else if (c == '\x01') {
            const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(end - p));
            p = cr == nullptr ? end : static_cast<const char*>(cr) + 1;
        } else if (c == '\r') {
            *o++ = LINE_END;
        }
        // An LF is dropped.
    }
    cleaned.resize(static_cast<std::size_t>(o - cleaned.data()));
}

}  // namespace

std::string reflow_text(const std::string& text)
{
    std::string cleaned, out;
    reflow_into(text, cleaned, out);
    return out;
}

void reflow_into(const std::string& text, std::string& cleaned, std::string& out)
{
    clean_text(text, cleaned);
    // Every byte gives at most two (a line end becomes CR LF), and a break
    // adds CR LF at most once every 79 bytes.
    const std::size_t start = out.size();
    const std::size_t room = 2 * cleaned.size() + 2 * (cleaned.size() / 79 + 1);
    if (out.capacity() < start + room)
        out.reserve(2 * (start + room));
    out.resize(start + room);
    char* const first = out.data() + start;
    char* o = first;
    const char* const in = cleaned.data();
    const std::size_t size = cleaned.size();

    // n counts the bytes of the current line; the byte that would make it
    // 80 breaks the line instead. Between breaks the bytes are copied in
    // runs up to the next line end.
    std::size_t n = 0;
    std::size_t r = 0;
    while (r < size) {
        std::size_t room = std::min<std::size_t>(79 - n, size - r);
        const void* line_end = std::memchr(in + r, LINE_END, room);
        if (line_end != nullptr) {
            std::size_t run = static_cast<std::size_t>(static_cast<const char*>(line_end) - (in + r));
            std::memcpy(o, in + r, run);
            o += run;
            *o++ = '\r';
            *o++ = '\n';
            n = 0;
            r += run + 1;
            continue;
        }
        std::memcpy(o, in + r, room);
        o += room;
        n += room;
        r += room;
        if (r == size)
            break;

        // The 80th byte: break at the nearest blank among the 79 bytes before
        // it. Those bytes were all written one for one since the line began,
        // so taking back k bytes of output undoes k bytes of input.
        for (std::size_t k = 1; k <= 79 && k <= r; ++k) {
            if (in[r - k] == ' ') {
                o -= k;
                r = r - k + 1;
                break;
            }
        }
        *o++ = '\r';
        *o++ = '\n';
        n = 0;
        // The byte after a break is written without being counted.
        if (in[r] == LINE_END) {
            *o++ = '\r';
            *o++ = '\n';
        } else {
            *o++ = in[r];
        }
        ++r;
    }
    out.resize(start + static_cast<std::size_t>(o - first));
}

}  // namespace veldorin
