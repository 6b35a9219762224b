// One message position decoded from the parallel files, with what is damaged about it.
#include "baseview/message_view.h"

#include <algorithm>
#include <string_view>

#include "baseview/escape.h"

namespace veldorin {

StringField string_field(const unsigned char* field, std::size_t capacity)
{
    return StringField{pstr_to_cstr(field, capacity), field[0], capacity};
}

bool MessageView::deleted() const noexcept
{
    return (index && !index->live()) || (header && header->deleted());
}

MessageView view_at(const BaseImage& base, std::size_t position) noexcept
{
    MessageView view;
    view.position = position;
    if (const unsigned char* p = base.index_file.record(position, MSGIDX_RECORD_SIZE)) {
        MsgIdxRecord record;
        std::copy(p, p + MSGIDX_RECORD_SIZE, bytes_of(record));
        view.index = record;
    }
    if (const unsigned char* p = base.header_file.record(position, MSGHDR_RECORD_SIZE)) {
        MsgHdrRecord header;
        std::copy(p, p + MSGHDR_RECORD_SIZE, bytes_of(header));
        view.header = header;
    }
    if (const unsigned char* p = base.to_index_file.record(position, MSGTOIDX_RECORD_SIZE)) {
        MsgToIdxRecord record;
        std::copy(p, p + MSGTOIDX_RECORD_SIZE, bytes_of(record));
        view.to_index = record;
    }
    return view;
}

std::string shown(const StringField& field)
{
    std::string text = quoted(field.value);
    if (field.length_byte > field.capacity)
        text += " (length byte " + std::to_string(field.length_byte) + ")";
    return text;
}

namespace {

bool reads(const StringField& field, std::string_view marker)
{
    return field.length_byte == marker.size() && field.value == marker;
}

}  // namespace

bool addressee_record_fits(const MessageView& view)
{
    StringField record = string_field(view.to_index->to_name);
    StringField to_name = string_field(view.header->to_name);
    if (record.length_byte == to_name.length_byte && record.value == to_name.value)
        return true;
    bool received = reads(record, "* Received *");
    if (view.deleted())
        return reads(record, "Deleted") || reads(record, "* Deleted *") || received;
    return received && (view.header->msg_attr & ATTR_RECEIVED) != 0;
}

bool text_within(const BaseImage& base, const MsgHdrRecord& header) noexcept
{
    return std::size_t{header.start_block} + header.block_count <= base.text_blocks();
}

std::string read_text(const BaseImage& base, const MsgHdrRecord& header)
{
    std::string text;
    for (std::size_t k = 0; k < header.block_count; ++k) {
        const unsigned char* block =
            base.text_file.record(std::size_t{header.start_block} + k, MSGTXT_BLOCK_SIZE);
        if (block == nullptr)
            break;
        text.append(reinterpret_cast<const char*>(block + 1), block[0]);
    }
    return text;
}

}  // namespace veldorin
