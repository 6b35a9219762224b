// Reading a file whole into memory.
#include "platform/whole_file.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace veldorin {

namespace {

constexpr std::size_t PAGE = 4096;
// From here on a buffer is asked of the kernel whole, its pages made present
// in the one call rather than by a fault each as the read reaches them.
constexpr std::size_t MAPPED_FROM = std::size_t{256} << 10;

std::size_t whole_pages(std::size_t count)
{
    if (count > static_cast<std::size_t>(-1) - PAGE)
        throw std::bad_alloc();
    return (count + PAGE - 1) / PAGE * PAGE;
}

}  // namespace

FileBytes FileBytes::uninitialised(std::size_t size)
{
    FileBytes bytes;
    bytes.reserve(size);
    bytes.size_ = size;
    return bytes;
}

FileBytes::FileBytes(const unsigned char* bytes, std::size_t count)
{
    reserve(count);
    if (count > 0)
        std::memcpy(bytes_, bytes, count);
    size_ = count;
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)), mapped_(std::exchange(other.mapped_, false))
{
}

FileBytes& FileBytes::operator=(const FileBytes& other)
{
    if (this != &other)
        *this = FileBytes(other);
    return *this;
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept
{
    if (this != &other) {
        release();
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

FileBytes::~FileBytes()
{
    release();
}

void FileBytes::release() noexcept
{
    if (bytes_ == nullptr)
        return;
    if (mapped_)
        ::munmap(bytes_, capacity_);
    else
        ::operator delete(bytes_, std::align_val_t{PAGE});
    bytes_ = nullptr;
    size_ = capacity_ = 0;
    mapped_ = false;
}

// Makes room for `capacity` bytes, keeping the bytes held.
void FileBytes::reserve(std::size_t capacity)
{
    if (capacity <= capacity_ || capacity == 0)
        return;
    const std::size_t room = whole_pages(capacity);
    unsigned char* fresh = nullptr;
    bool mapped = room >= MAPPED_FROM;
    if (mapped) {
        void* got = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (got == MAP_FAILED)
            throw std::bad_alloc();
        fresh = static_cast<unsigned char*>(got);
    } else {
        fresh = static_cast<unsigned char*>(::operator new(room, std::align_val_t{PAGE}));
    }
    if (size_ > 0)
        std::memcpy(fresh, bytes_, size_);
    const std::size_t size = size_;
    release();
    bytes_ = fresh;
    size_ = size;
    capacity_ = room;
    mapped_ = mapped;
}

void FileBytes::resize(std::size_t size)
{
    if (size > capacity_)
        reserve(std::max(size, capacity_ + capacity_ / 2));
    if (size > size_)
        std::memset(bytes_ + size_, 0, size - size_);
    size_ = size;
}

void FileBytes::append(const unsigned char* bytes, std::size_t count)
{
    if (count == 0)
        return;
    const std::size_t at = size_;
    if (at + count > capacity_)
        reserve(std::max(at + count, capacity_ + capacity_ / 2));
    std::memcpy(bytes_ + at, bytes, count);
    size_ = at + count;
}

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

IoResult read_whole_file(File& file, FileBytes& bytes)
{
    bytes = FileBytes();
    IoResult size = file.seek_end();
    if (!size.ok())
        return size;
    bytes = FileBytes::uninitialised(static_cast<std::size_t>(size.value()));
    std::size_t have = 0;
    if (!bytes.empty()) {
        IoResult got = file.read_at(0, bytes.data(), bytes.size());
        have = static_cast<std::size_t>(got.value());
        bytes.resize(have);
        if (!got.ok())
            return got.status() == IoStatus::short_count ? IoResult::done(have) : got;
    }
    unsigned char more[65536];
    for (;;) {
        IoResult got = file.read_at(have, more, sizeof more);
        bytes.append(more, static_cast<std::size_t>(got.value()));
        have += static_cast<std::size_t>(got.value());
        if (got.status() == IoStatus::short_count)
            return IoResult::done(have);
        if (!got.ok())
            return got;
    }
}

IoResult read_file_through(File& file)
{
    IoResult size = file.seek_end();
    if (!size.ok())
        return size;
    // One buffer, used again for each piece: no page of it is touched twice
    // over, whatever the size of the file.
    constexpr std::size_t PIECE = std::size_t{256} << 10;
    std::unique_ptr<unsigned char[]> piece(new unsigned char[PIECE]);
    std::uint64_t have = 0;
    for (;;) {
        IoResult got = file.read_at(have, piece.get(), PIECE);
        have += got.value();
        if (got.status() == IoStatus::short_count)
            return IoResult::done(have);
        if (!got.ok())
            return got;
    }
}

}  // namespace veldorin
