// The text store read: a message's text from its 256-byte blocks, held or streamed.
#include <algorithm>
#include <cstring>
#include <vector>

#include "msgbase/message_base.h"
#include "platform/error.h"

namespace veldorin {

void MessageBase::read_blocks(std::uint16_t start_block, std::uint16_t block_count, std::vector<unsigned char>& buffer,
                              const std::function<bool(const unsigned char*)>& block)
{
    std::uint64_t offset = static_cast<std::uint64_t>(start_block) * MSGTXT_BLOCK_SIZE;
    buffer.resize(BLOCKS_PER_TRANSFER * MSGTXT_BLOCK_SIZE);
    std::size_t remaining = block_count;
    while (remaining > 0) {
        std::size_t blocks = std::min(remaining, BLOCKS_PER_TRANSFER);
        std::size_t bytes = blocks * MSGTXT_BLOCK_SIZE;
        IoResult got = transaction_.read_at(id(MSGTXT), offset, buffer.data(), bytes);
        if (!got.ok())
            fail_step("Error when reading file <%s>!", MSGTXT, got);
        offset += bytes;
        for (std::size_t b = 0; b < blocks; ++b)
            if (!block(&buffer[b * MSGTXT_BLOCK_SIZE]))
                return;
        remaining -= blocks;
    }
}

namespace {

// A block's characters up to a NUL among them; `ended` is set at the NUL,
// after which nothing more belongs to the text.
std::string_view block_text(const unsigned char* block, bool& ended)
{
    const char* chars = reinterpret_cast<const char*>(block + 1);
    std::size_t length = block[0];
    const void* nul = std::memchr(chars, '\0', length);
    if (nul != nullptr) {
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - chars);
        ended = true;
    }
    return std::string_view(chars, length);
}

}  // namespace

std::uint32_t MessageBase::read_text(std::uint16_t start_block, std::uint16_t block_count, std::string& text)
{
    text.clear();
    std::uint32_t total = 0;
    bool ended = false;  // a NUL was met: the rest is not part of the text
    read_blocks(start_block, block_count, block_buffer_, [&](const unsigned char* block) {
        total += block[0];
        if (!ended)
            text.append(block_text(block, ended));
        return true;
    });
    return total;
}

void MessageBase::read_message_text(std::uint16_t start_block, std::uint16_t block_count, MessageText& text)
{
    text.start_block = start_block;
    text.block_count = block_count;
    text.streamed = std::size_t{block_count} * MSGTXT_BLOCK_CHARS > HELD_TEXT_LIMIT;
    if (!text.streamed) {
        read_text(start_block, block_count, text.held);
        text.size = text.held.size();
        return;
    }
    // Every block is read, as for a held text, so that a block that cannot
    // be read ends the run here, before anything is written for it.
    text.held.clear();
    text.size = 0;
    bool ended = false;
    read_blocks(start_block, block_count, block_buffer_, [&](const unsigned char* block) {
        if (!ended)
            text.size += block_text(block, ended).size();
        return true;
    });
}

void MessageBase::for_each_text_piece(const MessageText& text, const std::function<void(std::string_view)>& piece)
{
    if (!text.streamed) {
        piece(text.held);
        return;
    }
    bool ended = false;
    read_blocks(text.start_block, text.block_count, text_buffer_, [&](const unsigned char* block) {
        piece(block_text(block, ended));
        return !ended;
    });
}

bool MessageBase::text_within_file(std::uint16_t start_block, std::uint16_t block_count)
{
    if (text_size_seen_ < 0) {
        IoResult end = transaction_.seek_end(id(MSGTXT));
        if (!end.ok())
            return false;
        text_size_seen_ = static_cast<std::int64_t>(end.value());
    }
    const std::uint64_t end_of_text = (std::uint64_t{start_block} + block_count) * MSGTXT_BLOCK_SIZE;
    return end_of_text <= static_cast<std::uint64_t>(text_size_seen_);
}

}  // namespace veldorin
