// One message position decoded from the parallel files, with what is damaged about it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "baseview/base_image.h"
#include "records/base_records.h"

namespace veldorin {

// A length-prefixed field: its characters as veldorin reads them (cut to the
// capacity, empty for length bytes 0 and 128 to 255) and its raw length byte.
struct StringField {
    std::string value;
    unsigned length_byte = 0;
    std::size_t capacity = 0;

    bool damaged() const { return length_byte > capacity; }
    bool operator==(const StringField& other) const = default;
};

StringField string_field(const unsigned char* field, std::size_t capacity);
template <std::size_t Capacity>
StringField string_field(const PascalString<Capacity>& field)
{
    return string_field(field.field(), Capacity);
}

// The field quoted as the check's texts show it, with its length byte when
// that exceeds the capacity.
std::string shown(const StringField& field);

// The record of each file at one position, where the file holds it whole.
struct MessageView {
    std::size_t position = 0;
    std::optional<MsgIdxRecord> index;
    std::optional<MsgHdrRecord> header;
    std::optional<MsgToIdxRecord> to_index;

    bool live() const noexcept { return index && index->live(); }
    // Removed from the base: its index record is no longer live, or its header
    // carries the deleted bit.
    bool deleted() const noexcept;
};

MessageView view_at(const BaseImage& base, std::size_t position) noexcept;

// msg_attr bit of a message its addressee has read; other programs that
// write the base set it, and some then replace the addressee record.
inline constexpr std::uint8_t ATTR_RECEIVED = 0x10;

// Whether the addressee record at the view's position may stand as it is:
// it holds the header's to_name (the same length byte and characters), or a
// marker that programs writing the base put there. A deleted message may
// read "Deleted", "* Deleted *" or "* Received *"; a live one that its
// addressee has received may read "* Received *". Needs both records.
bool addressee_record_fits(const MessageView& view);

// The header's text blocks all lie within the whole blocks of MSGTXT.BBS.
bool text_within(const BaseImage& base, const MsgHdrRecord& header) noexcept;

// The text of a header as far as MSGTXT.BBS holds its blocks: the counted
// bytes of each block, joined, nothing converted.
std::string read_text(const BaseImage& base, const MsgHdrRecord& header);

}  // namespace veldorin
