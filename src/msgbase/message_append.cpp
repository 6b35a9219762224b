// A new message at the ends of the files: its text in 256-byte blocks, its
// header, addressee record and index slot, and the check that the files are
// in step before the first of them is written.
#include <algorithm>
#include <array>
#include <optional>
#include <cstring>
#include <vector>

#include "msgbase/message_base.h"
#include "platform/dos_names.h"
#include "platform/error.h"
#include "platform/format.h"

namespace veldorin {

// The end of a file appended to: asked of the file system the first time only.
// MSGTXT.BBS's size is then taken by a position query of its own, whose
// failure has a text of its own.
std::uint64_t MessageBase::end_of(BaseFile which)
{
    if (known_end_[which] < 0) {
        IoResult end = transaction_.seek_end(id(which));
        if (!end.ok())
            fail_step("Error when positioning file-pointer of file <%s>!", which, end);
        if (which == MSGTXT) {
            end = transaction_.tell(id(which));
            if (!end.ok())
                fail_step("Error when retreiving actual file-pointer position of file <%s>!", which, end);
        }
        known_end_[which] = static_cast<std::int64_t>(end.value());
    }
    return static_cast<std::uint64_t>(known_end_[which]);
}

// New records go at the ends of MSGHDR.BBS and MSGTOIDX.BBS while their index
// record goes into the slot after the loaded ones: unless both files hold
// exactly one record for each loaded index record, every message appended
// would be out of step with its index record. Checked once, before the first
// append writes anything; the run's own appends keep the files in step.
void MessageBase::check_in_step()
{
    if (known_end_[MSGHDR] >= 0 && known_end_[MSGTOIDX] >= 0)
        return;
    const auto loaded = static_cast<std::uint64_t>(loaded_index_count_);
    for (BaseFile which : {MSGHDR, MSGTOIDX}) {
        std::uint64_t expected = loaded * BASE_RECORD_SIZES[which];
        std::uint64_t size = end_of(which);
        // Headers short of the index are what a program cut short while it
        // appended leaves; only the salvage mends that.
        const char* mend = which == MSGHDR && size < expected ? "veldorin-repair --salvage" : "veldorin-repair";
        if (size != expected)
            fail(ErrorKind::file,
                 format_message("File <%s> is out of step with <%s>!", BASE_FILE_NAMES[which], BASE_FILE_NAMES[MSGIDX]),
                 about_file(paths_[which], "is " + count_of(size, "byte", "bytes") + ", needs " +
                                               std::to_string(expected) + " for the " +
                                               count_of(loaded, "record", "records") + " of " + BASE_FILE_NAMES[MSGIDX] +
                                               "; " + mend + " brings the base back in step"));
    }
}

void MessageBase::append_record(BaseFile which, std::uint64_t end, const unsigned char* bytes, std::size_t count)
{
    ChangeResult written = transaction_.apply(Change::write_at(id(which), end, {bytes, count}));
    note_written(which, end, count);
    if (!written.ok())
        fail_change(written);
}

// Where a new text of `text_size` characters begins: the first block behind
// MSGTXT.BBS's end, once the index has a slot for it and every block of it
// lies where 16-bit block numbers reach.
std::uint16_t MessageBase::place_text(std::size_t text_size)
{
    if (index_count_ >= static_cast<int>(MAX_INDEX_RECORDS))
        fail(ErrorKind::file,
             "An early program termination happened because of QUICKBBS-message-base getting too big!",
             about_file(paths_[MSGIDX], "holds 10000 index records, and no message can be added"));

    auto size = static_cast<std::int64_t>(end_of(MSGTXT));
    if (size % static_cast<std::int64_t>(MSGTXT_BLOCK_SIZE) != 0)
        fail_file(ErrorKind::file, "file <%s> has an invalid size!", BASE_FILE_NAMES[MSGTXT],
                  about_file(paths_[MSGTXT], "is " + count_of(static_cast<unsigned long long>(size), "byte", "bytes") +
                                                     ", not a whole number of 256-byte blocks"));
    std::int64_t first_block = size / static_cast<std::int64_t>(MSGTXT_BLOCK_SIZE);
    // Readers address blocks with 16 bits: every block of the text must lie
    // within the first 65536, and block_count cannot hold 65536 either.
    std::size_t blocks_needed = (text_size + MSGTXT_BLOCK_CHARS - 1) / MSGTXT_BLOCK_CHARS;
    if (first_block + static_cast<std::int64_t>(blocks_needed) > static_cast<std::int64_t>(MAX_TEXT_BLOCKS) ||
        first_block >= static_cast<std::int64_t>(MAX_TEXT_BLOCKS) || blocks_needed >= MAX_TEXT_BLOCKS)
        fail_file(ErrorKind::file, "file <%s> is too big!", BASE_FILE_NAMES[MSGTXT],
                  about_file(paths_[MSGTXT], "holds " + std::to_string(first_block) + " blocks and the text needs " +
                                                 std::to_string(blocks_needed) +
                                                 "; every block of a text must lie within the first 65536"));
    return static_cast<std::uint16_t>(first_block);
}

// The text, `prefix` then `body`, into blocks of 255 characters from
// `first_block` on, each block closed (its length byte set, the rest zero)
// when it is full or the text ends, and written a buffer of blocks at a
// time; gives the number of blocks. The last buffer is not written here but
// left in `tail` (when the text has any blocks), to go out with the
// message's records.
std::uint16_t MessageBase::write_text(std::uint16_t first_block, std::string_view prefix, const MessageText& body,
                                      std::optional<Change>& tail)
{
    const std::size_t text_size = prefix.size() + body.size;
    auto offset = static_cast<std::uint64_t>(first_block) * MSGTXT_BLOCK_SIZE;
    block_buffer_.resize(BLOCKS_PER_TRANSFER * MSGTXT_BLOCK_SIZE);
    std::vector<unsigned char>& buffer = block_buffer_;
    std::size_t done = 0;
    std::uint32_t blocks = 0;
    std::size_t filled = 0;  // blocks in the buffer
    std::size_t chars = 0;   // characters in the block being filled
    auto write_buffer = [&] {
        std::size_t bytes = filled * MSGTXT_BLOCK_SIZE;
        const Change change = Change::write_at(id(MSGTXT), offset, {buffer.data(), bytes});
        if (done == text_size) {
            tail = change;
        } else {
            ChangeResult written = transaction_.apply(change);
            note_written(MSGTXT, offset, bytes);
            if (!written.ok())
                fail_change(written);
        }
        offset += bytes;
        blocks += static_cast<std::uint32_t>(filled);
        filled = 0;
    };
    auto close_block = [&] {
        unsigned char* block = &buffer[filled * MSGTXT_BLOCK_SIZE];
        block[0] = static_cast<unsigned char>(chars);
        std::memset(block + 1 + chars, 0, MSGTXT_BLOCK_CHARS - chars);
        ++filled;
        chars = 0;
        if (filled == BLOCKS_PER_TRANSFER || done == text_size)
            write_buffer();
    };
    auto add = [&](std::string_view piece) {
        while (!piece.empty() && done < text_size) {
            std::size_t take = std::min({piece.size(), MSGTXT_BLOCK_CHARS - chars, text_size - done});
            std::memcpy(&buffer[filled * MSGTXT_BLOCK_SIZE + 1 + chars], piece.data(), take);
            chars += take;
            done += take;
            piece.remove_prefix(take);
            if (chars == MSGTXT_BLOCK_CHARS || done == text_size)
                close_block();
        }
    };
    add(prefix);
    for_each_text_piece(body, add);
    return static_cast<std::uint16_t>(blocks);
}

// The text's last blocks, the header and the addressee record at the ends
// of their files, as one change set; the index record in the slot after the
// last.
void MessageBase::append_records(const MsgHdrRecord& header, const std::optional<Change>& text_tail)
{
    std::array<Change, 4> changes;
    std::size_t count = 0;
    if (text_tail)
        changes[count++] = *text_tail;
    // The index record goes out with the header and the addressee record,
    // so that the three record files grow together.
    const auto slot = static_cast<std::size_t>(index_count_);
    MsgIdxRecord& index_record = index_image_[slot];
    index_record.msg_number = header.msg_number;
    index_record.board = header.board;
    changes[count++] = Change::write_at(id(MSGIDX), static_cast<std::uint64_t>(slot) * MSGIDX_RECORD_SIZE,
                                        {bytes_of(index_record), MSGIDX_RECORD_SIZE});
    std::uint64_t header_end = end_of(MSGHDR);
    // In a base whose MSGHDR.BBS is shorter than its index the new header
    // lands among the loaded positions, which must then be read anew.
    headers_.forget(header_end, MSGHDR_RECORD_SIZE);
    changes[count++] = Change::write_at(id(MSGHDR), header_end, {bytes_of(header), MSGHDR_RECORD_SIZE});
    std::uint64_t addressee_end = end_of(MSGTOIDX);
    addressees_.forget(addressee_end, MSGTOIDX_RECORD_SIZE);
    changes[count++] = Change::write_at(id(MSGTOIDX), addressee_end, {header.to_name.field(), MSGTOIDX_RECORD_SIZE});

    ChangeResult written = transaction_.apply(std::span<const Change>(changes.data(), count));
    for (std::size_t c = 0; c < count; ++c)
        note_written(static_cast<BaseFile>(changes[c].file), changes[c].offset, changes[c].bytes.size());
    // Messages' appends go out many at a time. A write that fails to go
    // past the process's size limit fails at once (the transaction makes it
    // there), so that the message in hand alone is taken back; any other
    // failure of a gathered write loses earlier messages' bytes as well,
    // and the journal then takes the run back whole.
    ChangeResult flushed = !written.ok() ? written
                           : transaction_.gathered(id(MSGHDR)) >= HEADERS_PER_FLUSH * MSGHDR_RECORD_SIZE
                               ? flush_appends()
                               : ChangeResult::done();
    if (!flushed.ok()) {
        index_record = MsgIdxRecord{};
        fail_change(flushed);
    }
    ++index_count_;
}

void MessageBase::append_message(MsgHdrRecord& header, std::string_view prefix, const MessageText& body)
{
    const std::uint16_t first_block = place_text(prefix.size() + body.size);
    check_in_step();
    header.make_lengths_sound();
    std::optional<Change> text_tail;
    header.block_count = write_text(first_block, prefix, body, text_tail);
    header.start_block = first_block;
    append_records(header, text_tail);
}

}  // namespace veldorin
