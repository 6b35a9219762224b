// Reading a file whole into memory.
#include "platform/whole_file.h"

namespace veldorin {

namespace {

template <typename Bytes>
IoResult read_whole(File& file, Bytes& bytes)
{
    bytes.clear();
    IoResult size = file.seek_end();
    if (!size.ok())
        return size;
    bytes.resize(static_cast<std::size_t>(size.value()));
    std::size_t have = 0;
    if (!bytes.empty()) {
        IoResult got = file.read_at(0, bytes.data(), bytes.size());
        have = static_cast<std::size_t>(got.value());
        if (!got.ok()) {
            bytes.resize(have);
            return got.status() == IoStatus::short_count ? IoResult::done(have) : got;
        }
    }
    // Whatever the file gained since the size was asked; the usual answer is
    // a first read that meets the end at once, which costs no copy of the
    // buffer filled above.
    unsigned char more[65536];
    for (;;) {
        IoResult got = file.read_at(have, more, sizeof more);
        bytes.insert(bytes.end(), more, more + got.value());
        have += static_cast<std::size_t>(got.value());
        if (got.status() == IoStatus::short_count)
            return IoResult::done(have);
        if (!got.ok())
            return got;
    }
}

}  // namespace

IoResult read_whole_file(File& file, std::vector<unsigned char>& bytes)
{
    return read_whole(file, bytes);
}

IoResult read_whole_file(File& file, std::string& bytes)
{
    return read_whole(file, bytes);
}

}  // namespace veldorin
