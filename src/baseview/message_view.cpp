// One message position decoded from the parallel files, with what is damaged about it.
#include "baseview/message_view.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "baseview/escape.h"

namespace veldorin {

// Gathers what the parallel index, header and addressee files hold at one position, and judges the
// result. view_at fills each part of a MessageView on its own, so one short file leaves the
// others' records usable. deleted and addressee_record_fits then work on that view, while
// text_within and read_text go on from a header to its text blocks. string_field keeps the raw
// length byte beside the cut characters, so that damage stays visible to comparisons and to shown.
StringField string_field(const unsigned char* field, std::size_t capacity)
{
    return StringField{pstr_to_cstr(field, capacity), field[0], capacity};
}

bool MessageView::deleted() const noexcept
{
    return (index && !index->live()) || (header && header->deleted());
}

namespace {

// Copied once, straight into the view's own record.
template <typename Record>
void take(std::optional<Record>& into, const BoardFile& file, std::size_t position, std::size_t size) noexcept
{
    if (const unsigned char* p = file.record(position, size))
        std::memcpy(static_cast<void*>(bytes_of(into.emplace())), p, size);
}

}  // namespace

MessageView view_at(const BaseImage& base, std::size_t position) noexcept
{
    MessageView view;
    view.position = position;
    take(view.index, base.index_file, position, MSGIDX_RECORD_SIZE);
    take(view.header, base.header_file, position, MSGHDR_RECORD_SIZE);
    take(view.to_index, base.to_index_file, position, MSGTOIDX_RECORD_SIZE);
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

template <std::size_t Capacity>
bool reads(const PascalString<Capacity>& field, std::string_view marker)
{
    return field.length == marker.size() && field.view() == marker;
}

}  // namespace

bool addressee_record_fits(const MessageView& view)
{
    // Compared where the bytes lie: the check and the repair ask this of
    // every position.
    const PascalString<35>& record = view.to_index->to_name;
    const PascalString<35>& to_name = view.header->to_name;
    if (record.length == to_name.length && record.view() == to_name.view())
        return true;
    bool received = reads(record, "* Received *");
    if (view.deleted())
        return reads(record, "Deleted") || reads(record, "* Deleted *") || received;
    return received && (view.header->msg_attr & ATTR_RECEIVED) != 0;
}

bool text_within(const BaseImage& base, const MsgHdrRecord& header) noexcept
{
    // Start block 10 with 3 blocks uses blocks 10 to 12 and so needs 13 in the file. Widening
    // first keeps the sum from wrapping in a narrower type.
    return std::size_t{header.start_block} + header.block_count <= base.text_blocks();
}

std::string read_text(const BaseImage& base, const MsgHdrRecord& header)
{
    std::string text;
    for (std::size_t k = 0; k < header.block_count; ++k) {
        const unsigned char* block =
            base.text_file.record(std::size_t{header.start_block} + k, MSGTXT_BLOCK_SIZE);
        // Block numbers only rise, so once one is past the end the later ones are too.
        if (block == nullptr)
            break;
        text.append(reinterpret_cast<const char*>(block + 1), block[0]);
    }
    return text;
}

}  // namespace veldorin
