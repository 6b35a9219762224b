// Reading message texts from MSGTXT.BBS and appending whole new messages: text
// blocks, header, addressee record and index slot, in that order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/message_base.h"
#include "records/base_records.h"

namespace veldorin {

// Reads block_count blocks from start_block on. `text` receives the message's
// text up to its first NUL (all that its readers use); the result is the sum
// of the blocks' length bytes.
std::uint32_t read_message_text(MessageBase& base, std::uint16_t start_block, std::uint16_t block_count,
                                std::string& text);

// Appends text blocks, header, addressee record and index slot. The caller has
// filled every header field but start_block and block_count, which are set
// here, and has checked that an index slot is free. The text is `prefix`
// followed by `body`, never joined in memory.
void append_message(MessageBase& base, MsgHdrRecord& header, std::string_view prefix, std::string_view body);

}  // namespace veldorin
