// The text store: texts in 256-byte blocks, new messages at the ends of the files.
#include "msgbase/text_store.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dos_names.h"
#include "platform/failure.h"

namespace veldorin {

namespace {

// Blocks moved per transfer: a few, so that a long text costs few system
// calls while memory stays small.
constexpr std::size_t BLOCKS_PER_TRANSFER = 64;

[[noreturn]] void fail_base(const MessageBase& base, FileTextFormat format, BaseFile file, const IoResult& result)
{
    fail_file(LEVEL_DATA_FILE, format, BASE_FILE_NAMES[file], step_failure(base, file, result));
}

std::vector<unsigned char>& transfer_buffer(MessageBase& base)
{
    base.block_buffer.resize(BLOCKS_PER_TRANSFER * MSGTXT_BLOCK_SIZE);
    return base.block_buffer;
}

// The end of a file appended to: asked of the file system the first time only.
// MSGTXT.BBS's size is then taken by a position query of its own, whose
// failure has a text of its own.
std::uint64_t end_of(MessageBase& base, BaseFile file)
{
    if (base.known_end[file] < 0) {
        File& data = base.file(file);
        IoResult end = data.seek_end();
        if (!end.ok())
            fail_base(base, "Error when positioning file-pointer of file <%s>!", file, end);
        if (file == MSGTXT) {
            end = data.tell();
            if (!end.ok())
                fail_base(base, "Error when retreiving actual file-pointer position of file <%s>!", file, end);
        }
        base.known_end[file] = static_cast<std::int64_t>(end.value());
    }
    return static_cast<std::uint64_t>(base.known_end[file]);
}

// New records go at the ends of MSGHDR.BBS and MSGTOIDX.BBS while their index
// record goes into the slot after the loaded ones: unless both files hold
// exactly one record for each loaded index record, every message appended
// would be out of step with its index record. Checked once, before the first
// append writes anything; the run's own appends keep the files in step.
void check_in_step(MessageBase& base)
{
    if (base.known_end[MSGHDR] >= 0 && base.known_end[MSGTOIDX] >= 0)
        return;
    const auto loaded = static_cast<std::uint64_t>(base.loaded_index_count);
    for (BaseFile file : {MSGHDR, MSGTOIDX}) {
        std::uint64_t expected = loaded * BASE_RECORD_SIZES[file];
        std::uint64_t size = end_of(base, file);
        if (size != expected)
            fail(LEVEL_DATA_FILE,
                 format_message("File <%s> is out of step with <%s>!", BASE_FILE_NAMES[file], BASE_FILE_NAMES[MSGIDX]),
                 about_file(base.paths[file], "is " + std::to_string(size) + " bytes, needs " +
                                                  std::to_string(expected) + " for the " + std::to_string(loaded) +
                                                  " records of " + BASE_FILE_NAMES[MSGIDX] +
                                                  "; veldorin-repair brings the base back in step"));
    }
}

void append_record(MessageBase& base, BaseFile file, std::uint64_t end, const unsigned char* bytes,
                   std::size_t count)
{
    base.note_append(file, static_cast<std::int64_t>(end));
    IoResult written = base.file(file).write_at(end, bytes, count);
    base.note_written(file, end, count);
    if (!written.ok())
        fail_base(base, "Error when writing to file <%s>!", file, written);
}

}  // namespace

std::uint32_t read_message_text(MessageBase& base, std::uint16_t start_block, std::uint16_t block_count,
                                std::string& text)
{
    File& file = base.file(MSGTXT);
    text.clear();
    std::uint64_t offset = static_cast<std::uint64_t>(start_block) * MSGTXT_BLOCK_SIZE;

    std::vector<unsigned char>& buffer = transfer_buffer(base);
    std::uint32_t total = 0;
    bool ended = false;  // a NUL was met: the rest is not part of the text
    std::size_t remaining = block_count;
    while (remaining > 0) {
        std::size_t blocks = std::min(remaining, BLOCKS_PER_TRANSFER);
        std::size_t bytes = blocks * MSGTXT_BLOCK_SIZE;
        IoResult got = file.read_at(offset, buffer.data(), bytes);
        if (!got.ok())
            fail_base(base, "Error when reading file <%s>!", MSGTXT, got);
        offset += bytes;
        for (std::size_t b = 0; b < blocks; ++b) {
            const unsigned char* block = &buffer[b * MSGTXT_BLOCK_SIZE];
            std::size_t length = block[0];
            total += static_cast<std::uint32_t>(length);
            if (ended)
                continue;
            const char* chars = reinterpret_cast<const char*>(block + 1);
            const void* nul = std::memchr(chars, '\0', length);
            if (nul != nullptr) {
                length = static_cast<std::size_t>(static_cast<const char*>(nul) - chars);
                ended = true;
            }
            text.append(chars, length);
        }
        remaining -= blocks;
    }
    return total;
}

void append_message(MessageBase& base, MsgHdrRecord& header, std::string_view prefix, std::string_view body)
{
    const std::size_t text_size = prefix.size() + body.size();
    // Copies `count` bytes of the text from `at` on.
    auto copy_text = [&](unsigned char* to, std::size_t at, std::size_t count) {
        if (at < prefix.size()) {
            std::size_t part = std::min(count, prefix.size() - at);
            std::memcpy(to, prefix.data() + at, part);
            to += part;
            at += part;
            count -= part;
        }
        if (count > 0)
            std::memcpy(to, body.data() + (at - prefix.size()), count);
    };
    if (base.index_count >= static_cast<int>(MAX_INDEX_RECORDS))
        fail(LEVEL_DATA_FILE,
             "An early program termination happened because of QUICKBBS-message-base getting too big!",
             about_file(base.paths[MSGIDX], "holds 10000 index records, and no message can be added"));

    File& texts = base.file(MSGTXT);
    auto size = static_cast<std::int64_t>(end_of(base, MSGTXT));
    if (size % static_cast<std::int64_t>(MSGTXT_BLOCK_SIZE) != 0)
        fail_file(LEVEL_DATA_FILE, "file <%s> has an invalid size!", BASE_FILE_NAMES[MSGTXT],
                  about_file(base.paths[MSGTXT], "is " + std::to_string(size) +
                                                     " bytes, not a whole number of 256-byte blocks"));
    std::int64_t first_block = size / static_cast<std::int64_t>(MSGTXT_BLOCK_SIZE);
    // block_count is 16 bits too, so a text can never take 65536 blocks.
    std::size_t blocks_needed = (text_size + MSGTXT_BLOCK_CHARS - 1) / MSGTXT_BLOCK_CHARS;
    if (first_block >= static_cast<std::int64_t>(MAX_TEXT_BLOCKS) || blocks_needed >= MAX_TEXT_BLOCKS)
        fail_file(LEVEL_DATA_FILE, "file <%s> is too big!", BASE_FILE_NAMES[MSGTXT],
                  about_file(base.paths[MSGTXT], "holds " + std::to_string(first_block) + " blocks and the text needs " +
                                                     std::to_string(blocks_needed) +
                                                     "; a text must begin within the first 65536 blocks and take fewer"));
    check_in_step(base);

    base.note_append(MSGTXT, size);
    auto offset = static_cast<std::uint64_t>(size);
    std::vector<unsigned char>& buffer = transfer_buffer(base);
    std::size_t done = 0;
    std::uint32_t blocks = 0;
    while (done < text_size) {
        std::size_t filled = 0;
        while (done < text_size && filled < BLOCKS_PER_TRANSFER) {
            unsigned char* block = &buffer[filled * MSGTXT_BLOCK_SIZE];
            std::size_t chunk = std::min(MSGTXT_BLOCK_CHARS, text_size - done);
            block[0] = static_cast<unsigned char>(chunk);
            copy_text(block + 1, done, chunk);
            std::memset(block + 1 + chunk, 0, MSGTXT_BLOCK_CHARS - chunk);
            done += chunk;
            ++filled;
        }
        std::size_t bytes = filled * MSGTXT_BLOCK_SIZE;
        IoResult written = texts.write_at(offset, buffer.data(), bytes);
        base.note_written(MSGTXT, offset, bytes);
        if (!written.ok())
            fail_base(base, "Error when writing to file <%s>!", MSGTXT, written);
        offset += bytes;
        blocks += static_cast<std::uint32_t>(filled);
    }
    header.start_block = static_cast<std::uint16_t>(first_block);
    header.block_count = static_cast<std::uint16_t>(blocks);

    std::uint64_t header_end = end_of(base, MSGHDR);
    // In a base whose MSGHDR.BBS is shorter than its index the new header
    // lands among the loaded positions, which must then be read anew.
    base.headers.forget(header_end, MSGHDR_RECORD_SIZE);
    append_record(base, MSGHDR, header_end, bytes_of(header), MSGHDR_RECORD_SIZE);

    std::uint64_t addressee_end = end_of(base, MSGTOIDX);
    base.addressees.forget(addressee_end, MSGTOIDX_RECORD_SIZE);
    append_record(base, MSGTOIDX, addressee_end, header.to_name.field(), MSGTOIDX_RECORD_SIZE);

    auto slot = static_cast<std::size_t>(base.index_count);
    base.index_image[slot].msg_number = header.msg_number;
    base.index_image[slot].board = header.board;
    ++base.index_count;
}

}  // namespace veldorin
