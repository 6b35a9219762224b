// Appending a forwarded message as plain text to an ASCII file.
#include <algorithm>
#include <cstring>

#include "forward/select.h"
#include "run/data_file.h"
#include "run/failure.h"
#include "run/text_format.h"

namespace veldorin {

namespace {

const std::string minus_ruler(79, '-');
const std::string equals_ruler(79, '=');

// Marks a line end of the text in the cleaned form; the text's own LFs are
// dropped, so none can be mistaken for one.
constexpr char LINE_END = '\n';

std::string format_header_block(const MsgHdrRecord& header)
{
    std::string block;
    block += format_text("Date: %s\r\n", until_nul(header.post_date()).c_str());
    block += format_text("From: %s\r\n", until_nul(header.from_name()).c_str());
    block += format_text("To  : %s\r\n", until_nul(header.to_name()).c_str());
    block += format_text("Subj: %s\r\n", until_nul(header.subject()).c_str());
    return block;
}

// Pass 1: soft line ends become blanks, kludge lines and LFs go, CRs become
// line ends.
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

std::string clean_text(const std::string& text)
{
    std::string cleaned(text.size(), '\0');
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
    return cleaned;
}

}  // namespace

std::string reflow_text(const std::string& text)
{
    const std::string cleaned = clean_text(text);
    // Every byte gives at most two (a line end becomes CR LF), and a break
    // adds CR LF at most once every 79 bytes.
    std::string out(2 * cleaned.size() + 2 * (cleaned.size() / 79 + 1), '\0');
    char* const first = out.data();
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
    out.resize(static_cast<std::size_t>(o - first));
    return out;
}

void append_to_ascii_file(ForwardContext& context, SelectedMessage& message)
{
    const NameEntry& name = *message.name;
    DataFile file;
    if (!file.open_append(name.file_system_path))
        fail_file(LEVEL_DATA_FILE, "Can't open ASCII file <%s>!", name.file_path);
    if (context.settings.display_log)
        context.console.write(format_text("\n  Appending as ASCII-text to file   %s", name.file_path));

    std::string block = "\r\n";
    block += format_header_block(message.header);
    block += minus_ruler + "\r\n";
    block += format_text("* Moved:     FROM ... AREA %s\r\n\r\n", context.board_entry.board_name);
    block += reflow_text(message.text);
    block += "\r\n\r\n" + equals_ruler + "\r\n";

    context.base.note_ascii_append(name.file_system_path, file.size());
    if (file.write(block.data(), block.size()) != block.size())
        fail_file(LEVEL_DATA_FILE, "Error writing to ASCII file <%s>!", name.file_path);
    if (!file.close())
        fail_file(LEVEL_DATA_FILE, "Error closing ASCII file <%s>!", name.file_path);
}

}  // namespace veldorin
