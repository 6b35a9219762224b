// The input of the script reader fuzzer: a script file and a CONFIG.BBS image.
//
// Layout: the script's bytes, then a 0x1A, then a short form of CONFIG.BBS.
// The reader ends a script at its first 0x1A anyway, so the whole input is
// handed to it as the script file's contents, and what follows that byte
// cannot change how the script reads. The short form holds only what the
// reader looks at:
//   byte 0      own zone       (CONFIG.BBS offset 598)
//   bytes 1-2   own net        (offset 600, little-endian)
//   bytes 3-4   own node       (offset 602, little-endian)
//   byte 5      netmail board  (offset 624)
//   bytes 6...  the board records, from board 1's on (offset 1911, 39 bytes each)
// Missing bytes read as zero, and so does every other byte of the image;
// without a 0x1A the whole image is zero.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/config_record.h"

namespace fuzz_support {

inline constexpr std::size_t SHORT_CONFIG_HEAD = 6;
inline constexpr std::size_t HEAD_OFFSETS[SHORT_CONFIG_HEAD] = {598, 600, 601, 602, 603, 624};
// Where the board records start in CONFIG.BBS, and where they end.
inline constexpr std::size_t RECORDS_BEGIN = offsetof(veldorin::ConfigRecord, boards);
inline constexpr std::size_t RECORDS_END = veldorin::CONFIG_RECORD_SIZE;

struct ScriptInput {
    std::string script;
    std::vector<unsigned char> config;  // CONFIG.BBS, whole
};

inline ScriptInput decode_script_input(const std::uint8_t* data, std::size_t size)
{
    ScriptInput input;
    input.script.assign(reinterpret_cast<const char*>(data), size);
    input.config.assign(veldorin::CONFIG_RECORD_SIZE, 0);
    std::size_t end = input.script.find('\x1A');
    if (end == std::string::npos)
        return input;
    const std::uint8_t* tail = data + end + 1;
    std::size_t tail_size = size - end - 1;
    for (std::size_t i = 0; i < SHORT_CONFIG_HEAD && i < tail_size; ++i)
        input.config[HEAD_OFFSETS[i]] = tail[i];
    if (tail_size > SHORT_CONFIG_HEAD) {
        std::size_t records = std::min(tail_size - SHORT_CONFIG_HEAD, RECORDS_END - RECORDS_BEGIN);
        std::copy(tail + SHORT_CONFIG_HEAD, tail + SHORT_CONFIG_HEAD + records,
                  input.config.begin() + static_cast<long>(RECORDS_BEGIN));
    }
    return input;
}

// The input for a script and a full CONFIG.BBS image: the board records are
// kept up to the last one that is set up.
inline std::string encode_script_input(const std::string& script,
                                       const std::vector<unsigned char>& config)
{
    if (script.find('\x1A') != std::string::npos)
        throw std::invalid_argument("a script seed holds the byte 0x1A that ends it");
    std::string input = script;
    input += '\x1A';
    for (std::size_t offset : HEAD_OFFSETS)
        input += static_cast<char>(config.at(offset));
    std::size_t records_end = RECORDS_BEGIN;
    for (std::size_t offset = RECORDS_BEGIN; offset < RECORDS_END; ++offset)
        if (config.at(offset) != 0)
            records_end = offset + 1;
    input.append(config.begin() + static_cast<long>(RECORDS_BEGIN),
                 config.begin() + static_cast<long>(records_end));
    return input;
}

}  // namespace fuzz_support
