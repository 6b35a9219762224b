// Appending a forwarded message as plain text to an ASCII file.
#include "forward/message_actions.h"
#include "forward/reflow.h"
#include "platform/dos_names.h"
#include "platform/error.h"

namespace veldorin {

namespace {

// The rulers of an export block: 79 times the character. Made where they
// are used, so that a run that exports nothing makes none.
constexpr std::size_t RULER_WIDTH = 79;

// How much of the export block of a streamed text is written at a time.
constexpr std::size_t EXPORT_WRITE_SIZE = 64 * 1024;

// A header field as a C string would print it: up to its first NUL.
void append_field(std::string& out, const std::string& field)
{
    out.append(field, 0, field.find('\0'));
}

}  // namespace

void append_to_ascii_file(ForwardContext& context, SelectedMessage& message)
{
    const NameEntry& name = *message.name;
    ChangeResult opened = context.transaction.open_export(name.file_system_path);
    // The blocks gathered for a file the path no longer leads to are
    // written before it is opened again.
    if (!opened.ok() && opened.step() == Step::write)
        fail_file(ErrorKind::file, "Error writing to ASCII file <%s>!", name.file_path,
                  about_file(name.file_system_path, opened.reason()));
    if (!opened.ok())
        fail_file(ErrorKind::file, "Can't open ASCII file <%s>!", name.file_path,
                  about_file(name.file_system_path, opened.reason()));
    if (context.settings.display_log) {
        std::string& line = context.buffers.line;
        line.assign("\n  Appending as ASCII-text to file   ");
        line += name.file_path;
        context.console.write(line);
    }

    const MsgHdrRecord& header = message.header;
    std::string& block = context.buffers.block;
    block.assign("\r\nDate: ");
    append_field(block, header.post_date.get());
    block += "\r\nFrom: ";
    append_field(block, header.from_name.get());
    block += "\r\nTo  : ";
    append_field(block, header.to_name.get());
    block += "\r\nSubj: ";
    append_field(block, header.subject.get());
    block += "\r\n";
    block.append(RULER_WIDTH, '-');
    block += "\r\n* Moved:     FROM ... AREA ";
    block += context.board_entry.board_name;
    block += "\r\n\r\n";
    // Without the file's size the append could not be undone, so nothing is
    // written.
    auto append = [&] {
        ChangeResult written = context.transaction.append_export(name.file_system_path, block);
        if (!written.ok())
            fail_file(ErrorKind::file, "Error writing to ASCII file <%s>!", name.file_path,
                      about_file(name.file_system_path, written.reason()));
        block.clear();
    };
    // A held text makes one block, written at once; a streamed one is
    // written as its reflow grows, so that it is never held whole.
    Reflow reflow;
    context.base.for_each_text_piece(message.text, [&](std::string_view piece) {
        reflow.feed(piece, block);
        if (message.text.streamed && block.size() >= EXPORT_WRITE_SIZE)
            append();
    });
    reflow.finish(block);
    block += "\r\n\r\n";
    block.append(RULER_WIDTH, '=');
    block += "\r\n";
    append();
    ChangeResult closed = context.transaction.close_export(name.file_system_path);
    if (!closed.ok() && closed.step() == Step::write)
        fail_file(ErrorKind::file, "Error writing to ASCII file <%s>!", name.file_path,
                  about_file(name.file_system_path, closed.reason()));
    if (!closed.ok())
        fail_file(ErrorKind::file, "Error closing ASCII file <%s>!", name.file_path,
                  about_file(name.file_system_path, closed.reason()));
    if (context.record != nullptr) {
        ForwardedWay way;
        way.kind = ForwardedWay::Kind::file;
        way.path = name.file_path;
        way.system_path = name.file_system_path;
        context.record->ways.push_back(way);
    }
}

}  // namespace veldorin
