// Disposal of a forwarded original: kept and marked, or deleted.
#include "forward/select.h"
#include "run/failure.h"

namespace veldorin {

namespace {

void write_record(MessageBase& base, BaseFile file, std::uint64_t offset, const unsigned char* bytes,
                  std::size_t count)
{
    bool whole = base.files[file].write_at(offset, bytes, count) == count;
    base.note_written(file, offset, count);
    if (!whole)
        fail_file(LEVEL_DATA_FILE, "Error when writing to file <%s>!", BASE_FILE_NAMES[file]);
}

// Keeps what the addressee record holds now, so that an undo can put it back.
void remember_addressee_record(MessageBase& base, std::uint64_t offset)
{
    DataFile& data = base.files[MSGTOIDX];
    MsgToIdxRecord old{};
    std::size_t got = data.read_at(offset, old.data(), old.size());
    // A record that reaches past the end of a damaged MSGTOIDX.BBS makes it
    // longer: the undo cuts it back to its size.
    if (got < old.size())
        base.note_append(MSGTOIDX, data.size());
    base.note_rewrite(MSGTOIDX, offset, old.data(), got);
}

bool keeps_original(const NameEntry& name, const RunSettings& settings)
{
    if (name.keep_flag)
        return true;
    if (name.delete_flag)
        return false;
    return settings.keep_original != 0;
}

}  // namespace

void dispose_of_original(ForwardContext& context, SelectedMessage& message)
{
    MessageBase& base = context.base;
    const std::size_t i = message.position;
    const std::uint64_t header_offset = static_cast<std::uint64_t>(i) * MSGHDR_RECORD_SIZE;
    MsgHdrRecord header = message.header;

    if (keeps_original(*message.name, context.settings)) {
        header.set_msg_attr(static_cast<std::uint8_t>(header.msg_attr() | ATTR_FORWARDED));
        base.note_rewrite(MSGHDR, header_offset, message.header.bytes.data(), MSGHDR_RECORD_SIZE);
        base.headers.write(base, i, header);
        return;
    }

    base.note_slot(i);
    base.index_image.set_msg_number(i, -1);
    base.info_image.count_message(base.index_image.board(i), -1);
    header.set_msg_attr(ATTR_DELETED);
    base.note_rewrite(MSGHDR, header_offset, message.header.bytes.data(), MSGHDR_RECORD_SIZE);
    base.headers.write(base, i, header);

    MsgToIdxRecord deleted{};
    cstr_to_pstr(deleted.data(), "Deleted", MsgHdrRecord::TO_NAME_CAPACITY);
    const std::uint64_t addressee_offset = static_cast<std::uint64_t>(i) * MSGTOIDX_RECORD_SIZE;
    remember_addressee_record(base, addressee_offset);
    write_record(base, MSGTOIDX, addressee_offset, deleted.data(), deleted.size());
}

}  // namespace veldorin
