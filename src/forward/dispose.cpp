// Disposal of a forwarded original: kept and marked, or deleted.
#include "forward/select.h"
#include "run/failure.h"

namespace veldorin {

namespace {

void rewrite_record(MessageBase& base, RecordStore& store, BaseFile file, std::size_t position,
                    const unsigned char* record)
{
    if (!store.write(base, position, record))
        fail_file(LEVEL_DATA_FILE, "Error when writing to file <%s>!", BASE_FILE_NAMES[file]);
}

// Keeps what the addressee record holds now, so that an undo can put it back.
void remember_addressee_record(MessageBase& base, std::size_t position)
{
    MsgToIdxRecord old{};
    if (base.addressees.read(base, position, old.data())) {
        base.note_rewrite(MSGTOIDX, static_cast<std::uint64_t>(position) * MSGTOIDX_RECORD_SIZE,
                          old.data(), old.size());
        return;
    }
    // A damaged MSGTOIDX.BBS that ends before or inside this record: writing
    // it makes the file longer; the undo puts back what there was and cuts
    // the file back to its size.
    const std::uint64_t offset = static_cast<std::uint64_t>(position) * MSGTOIDX_RECORD_SIZE;
    std::size_t got = base.files[MSGTOIDX].read_at(offset, old.data(), old.size());
    base.note_append(MSGTOIDX, base.files[MSGTOIDX].size());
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
    const bool keep = keeps_original(*message.name, context.settings);
    MsgHdrRecord header = message.header;

    if (keep) {
        header.set_msg_attr(static_cast<std::uint8_t>(header.msg_attr() | ATTR_FORWARDED));
    } else {
        base.note_slot(i);
        base.index_image.set_msg_number(i, -1);
        base.info_image.count_message(base.index_image.board(i), -1);
        header.set_msg_attr(ATTR_DELETED);
    }
    base.note_rewrite(MSGHDR, static_cast<std::uint64_t>(i) * MSGHDR_RECORD_SIZE,
                      message.header.bytes.data(), MSGHDR_RECORD_SIZE);
    rewrite_record(base, base.headers, MSGHDR, i, header.bytes.data());
    if (keep)
        return;

    MsgToIdxRecord deleted{};
    cstr_to_pstr(deleted.data(), "Deleted", MsgHdrRecord::TO_NAME_CAPACITY);
    remember_addressee_record(base, i);
    rewrite_record(base, base.addressees, MSGTOIDX, i, deleted.data());
}

}  // namespace veldorin
