// Raw changes to the files of a board directory, for tests that damage a base
// on purpose.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "board_builder.h"
#include "bytes.h"

namespace fixture {

// `bytes` written over the file at `offset`, within its length.
inline void patch(const std::filesystem::path& file, std::size_t offset, const std::vector<unsigned char>& bytes)
{
    std::vector<unsigned char> content = read_file(file);
    ASSERT_LE(offset + bytes.size(), content.size()) << file;
    std::copy(bytes.begin(), bytes.end(), content.begin() + static_cast<long>(offset));
    write_file(file, content);
}

inline void patch_s16(const std::filesystem::path& file, std::size_t offset, std::int16_t value)
{
    std::vector<unsigned char> bytes(2);
    put16(bytes.data(), value);
    patch(file, offset, bytes);
}

// The file made `size` bytes long; bytes it gains are `fill`.
inline void resize_filled(const std::filesystem::path& file, std::size_t size, unsigned char fill)
{
    std::vector<unsigned char> content = read_file(file);
    content.resize(size, fill);
    write_file(file, content);
}

// A MSGTOIDX.BBS record holding `name`.
inline std::vector<unsigned char> to_index_record(const std::string& name)
{
    std::vector<unsigned char> record(36);
    put_pstr(record.data(), name, 35);
    return record;
}

}  // namespace fixture
