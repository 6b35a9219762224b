// Appending a forwarded message as plain text to an ASCII file.
#include "forward/engine.h"
#include "forward/reflow.h"
#include "platform/dos_names.h"
#include "platform/failure.h"
#include "platform/format.h"

namespace veldorin {

namespace {

const std::string minus_ruler(79, '-');
const std::string equals_ruler(79, '=');

std::string format_header_block(const MsgHdrRecord& header)
{
    std::string block;
    block += format_text("Date: %s\r\n", until_nul(header.post_date.get()).c_str());
    block += format_text("From: %s\r\n", until_nul(header.from_name.get()).c_str());
    block += format_text("To  : %s\r\n", until_nul(header.to_name.get()).c_str());
    block += format_text("Subj: %s\r\n", until_nul(header.subject.get()).c_str());
    return block;
}

}  // namespace

void append_to_ascii_file(ForwardContext& context, SelectedMessage& message)
{
    const NameEntry& name = *message.name;
    std::unique_ptr<File> file;
    IoResult opened = context.base.file_system.open(name.file_system_path, OpenMode::append, file);
    if (!opened.ok())
        fail_file(LEVEL_DATA_FILE, "Can't open ASCII file <%s>!", name.file_path,
                  about_file(name.file_system_path, opened.reason()));
    if (context.settings.display_log)
        context.console.write(format_text("\n  Appending as ASCII-text to file   %s", name.file_path));

    std::string block = "\r\n";
    block += format_header_block(message.header);
    block += minus_ruler + "\r\n";
    block += format_text("* Moved:     FROM ... AREA %s\r\n\r\n", context.board_entry.board_name);
    block += reflow_text(message.text);
    block += "\r\n\r\n" + equals_ruler + "\r\n";

    // Without the size the append could not be undone, so nothing is written.
    // The run knows it from its journal and its own appends; else it asks.
    std::unordered_map<std::string, std::uint64_t>& sizes = context.base.export_sizes;
    auto known = sizes.find(name.file_system_path);
    if (known == sizes.end()) {
        IoResult size = file->seek_end();
        if (!size.ok())
            fail_file(LEVEL_DATA_FILE, "Error writing to ASCII file <%s>!", name.file_path,
                      about_file(name.file_system_path, size.reason()));
        known = sizes.emplace(name.file_system_path, size.value()).first;
    }
    context.base.note_ascii_append(name.file_system_path, static_cast<std::int64_t>(known->second));
    IoResult written = file->write(block.data(), block.size());
    if (!written.ok()) {
        // The undo cuts the file back to the size noted; the next append
        // asks again.
        sizes.erase(known);
        fail_file(LEVEL_DATA_FILE, "Error writing to ASCII file <%s>!", name.file_path,
                  about_file(name.file_system_path, written.reason()));
    }
    known->second += block.size();
    IoResult closed = file->close();
    if (!closed.ok())
        fail_file(LEVEL_DATA_FILE, "Error closing ASCII file <%s>!", name.file_path,
                  about_file(name.file_system_path, closed.reason()));
}

}  // namespace veldorin
