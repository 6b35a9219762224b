// The input of the whole-run fuzzer: the bytes of the five message base files.
//
// Layout:
//   byte 0        flags: bit n (n = 0 to 4) leaves file n out of the
//                 directory; bit 5 writes the names in lower case, so that the
//                 case-insensitive lookup finds them
//   bytes 1-10    five 16-bit little-endian sizes, one per file
//   bytes 11...   the files' bytes, one after the other
// Files in the order MSGINFO.BBS, MSGIDX.BBS, MSGHDR.BBS, MSGTOIDX.BBS,
// MSGTXT.BBS. A file takes its size, or what is left of the input when that is
// less, and never more than MAX_FILE_BYTES, so that one run stays quick.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz_support {

inline constexpr std::size_t BASE_FILES = 5;
inline constexpr const char* BASE_FILE_NAMES[BASE_FILES] = {
    "MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"};
// Enough for a full index of 10000 records and one more.
inline constexpr std::size_t MAX_FILE_BYTES = 32768;
inline constexpr std::size_t BASE_IMAGE_HEAD = 1 + 2 * BASE_FILES;
inline constexpr std::uint8_t FLAG_LOWER_CASE_NAMES = 0x20;

struct BaseImage {
    std::uint8_t flags = 0;
    std::array<std::vector<unsigned char>, BASE_FILES> files;

    bool present(std::size_t file) const { return (flags & (1u << file)) == 0; }
};

inline BaseImage decode_base_image(const std::uint8_t* data, std::size_t size)
{
    BaseImage image;
    std::uint8_t head[BASE_IMAGE_HEAD] = {};
    std::copy(data, data + std::min(size, BASE_IMAGE_HEAD), head);
    image.flags = head[0];
    std::size_t at = std::min(size, BASE_IMAGE_HEAD);
    for (std::size_t file = 0; file < BASE_FILES; ++file) {
        std::size_t wanted = head[1 + 2 * file] | (std::size_t{head[2 + 2 * file]} << 8);
        std::size_t n = std::min({wanted, size - at, MAX_FILE_BYTES});
        image.files[file].assign(data + at, data + at + n);
        at += n;
    }
    return image;
}

inline std::string encode_base_image(const BaseImage& image)
{
    std::string input(1, static_cast<char>(image.flags));
    for (const std::vector<unsigned char>& bytes : image.files) {
        std::size_t n = std::min(bytes.size(), MAX_FILE_BYTES);
        input += static_cast<char>(n & 0xFF);
        input += static_cast<char>(n >> 8);
    }
    for (const std::vector<unsigned char>& bytes : image.files)
        input.append(bytes.begin(), bytes.begin() + static_cast<long>(std::min(bytes.size(), MAX_FILE_BYTES)));
    return input;
}

}  // namespace fuzz_support
