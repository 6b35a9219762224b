// Appending a forwarded message as plain text to an ASCII file.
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
std::string clean_text(const std::string& text)
{
    std::string cleaned;
    cleaned.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x8D) {
            cleaned += ' ';
        } else if (c == 0x01) {
            std::size_t cr = text.find('\r', i);
            if (cr == std::string::npos)
                break;
            i = cr;
        } else if (c == '\n') {
            continue;
        } else if (c == '\r') {
            cleaned += LINE_END;
        } else {
            cleaned += static_cast<char>(c);
        }
    }
    return cleaned;
}

}  // namespace

std::string reflow_text(const std::string& text)
{
    const std::string cleaned = clean_text(text);
    std::string out;
    out.reserve(cleaned.size() + cleaned.size() / 32 + 16);
    int n = 0;
    std::size_t r = 0;
    while (r < cleaned.size()) {
        ++n;
        if (n == 80) {
            // The line is broken at the nearest blank among the 79 bytes before
            // r; those bytes were all written one for one since the last line
            // start, so taking back k bytes of output undoes k bytes of input.
            for (std::size_t k = 1; k <= 79 && k <= r; ++k) {
                if (cleaned[r - k] == ' ') {
                    out.resize(out.size() - k);
                    r = r - k + 1;
                    break;
                }
            }
            out += "\r\n";
            n = 0;
        }
        if (cleaned[r] == LINE_END) {
            out += "\r\n";
            n = 0;
        } else {
            out += cleaned[r];
        }
        ++r;
    }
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
