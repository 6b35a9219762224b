// Disposal of a forwarded original: kept and marked, or deleted.
#include "forward/engine.h"
#include "msgbase/protection.h"
#include "platform/failure.h"

namespace veldorin {

namespace {

void rewrite_record(MessageBase& base, RecordStore& store, BaseFile file, std::size_t position,
                    const unsigned char* record)
{
    IoResult written = store.write(base, position, record);
    if (!written.ok())
        fail_file(LEVEL_DATA_FILE, "Error when writing to file <%s>!", BASE_FILE_NAMES[file],
                  step_failure(base, file, written));
}

[[noreturn]] void fail_addressee_read(const MessageBase& base, const IoResult& result)
{
    fail_file(LEVEL_DATA_FILE, "Error when reading file <%s>!", BASE_FILE_NAMES[MSGTOIDX],
              step_failure(base, MSGTOIDX, result));
}

// Keeps what the addressee record holds now, so that an undo can put it
// back. When it cannot be read the record is not overwritten: the deletion
// could not be undone.
void remember_addressee_record(MessageBase& base, std::size_t position)
{
    MsgToIdxRecord old{};
    IoResult got = base.addressees.read(base, position, bytes_of(old));
    const std::uint64_t offset = static_cast<std::uint64_t>(position) * MSGTOIDX_RECORD_SIZE;
    if (got.ok()) {
        guard_rewrite(base, MSGTOIDX, offset, bytes_of(old), sizeof old);
        base.note_rewrite(MSGTOIDX, offset, bytes_of(old), sizeof old);
        return;
    }
    if (got.status() != IoStatus::short_count)
        fail_addressee_read(base, got);
    // A damaged MSGTOIDX.BBS that ends before or inside this record: writing
    // it makes the file longer; the undo puts back what there was and cuts
    // the file back to its size.
    File& file = base.file(MSGTOIDX);
    IoResult partial = file.read_at(offset, bytes_of(old), sizeof old);
    if (!partial.ok() && partial.status() != IoStatus::short_count)
        fail_addressee_read(base, partial);
    IoResult size = file.seek_end();
    if (!size.ok())
        fail_addressee_read(base, size);
    // The journal keeps the file's size; the bytes there were are enough.
    guard_rewrite(base, MSGTOIDX, offset, bytes_of(old), static_cast<std::size_t>(partial.value()));
    base.note_append(MSGTOIDX, static_cast<std::int64_t>(size.value()));
    base.note_rewrite(MSGTOIDX, offset, bytes_of(old), static_cast<std::size_t>(partial.value()));
}

}  // namespace

bool keeps_original(const NameEntry& name, const RunSettings& settings)
{
    if (name.keep_flag)
        return true;
    if (name.delete_flag)
        return false;
    return settings.keep_original != 0;
}

void dispose_of_original(ForwardContext& context, SelectedMessage& message)
{
    MessageBase& base = context.base;
    const std::size_t i = message.position;
    const bool keep = keeps_original(*message.name, context.settings);
    MsgHdrRecord header = message.header;

    if (keep) {
        header.msg_attr = static_cast<std::uint8_t>(header.msg_attr | ATTR_FORWARDED);
    } else {
        base.note_slot(i);
        base.index_image[i].msg_number = -1;
        base.info_image.count_message(base.index_image[i].board, -1);
        header.msg_attr = ATTR_DELETED;
    }
    const std::uint64_t header_offset = static_cast<std::uint64_t>(i) * MSGHDR_RECORD_SIZE;
    guard_rewrite(base, MSGHDR, header_offset, bytes_of(message.header), MSGHDR_RECORD_SIZE);
    base.note_rewrite(MSGHDR, header_offset, bytes_of(message.header), MSGHDR_RECORD_SIZE);
    rewrite_record(base, base.headers, MSGHDR, i, bytes_of(header));
    if (keep)
        return;

    MsgToIdxRecord deleted{};
    deleted.to_name.set("Deleted");
    remember_addressee_record(base, i);
    rewrite_record(base, base.addressees, MSGTOIDX, i, bytes_of(deleted));
}

}  // namespace veldorin
