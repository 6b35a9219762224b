// Encoding and decoding of the journal's records.
#include "journal/journal_format.h"

#include <cstring>

namespace veldorin {

namespace {

constexpr char MAGIC[8] = {'V', 'L', 'D', 'R', 'J', 'N', 'L', '1'};
constexpr std::size_t HEADER_SIZE = 16;
enum Kind : std::uint8_t { KIND_FILE = 1, KIND_OLD_BYTES = 2, KIND_SEAL = 3 };

void put(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t get(const std::string& in, std::size_t at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]))
                 << (8 * i);
    return value;
}

// An FNV-1a-like hash over the record's kind, length and payload, eight
// bytes at a time, seeded with the salt. It only has to tell a record that
// reached the disk whole from one that did not, or from stale bytes.
std::uint64_t checksum(std::uint64_t salt, const char* bytes, std::size_t count)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL ^ salt;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word = 0;
        for (int b = 0; b < 8; ++b)
            word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(b)]))
                    << (8 * b);
        hash = (hash ^ word) * 0x100000001b3ULL;
        hash ^= hash >> 29;
    }
    for (; i < count; ++i)
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 0x100000001b3ULL;
    return hash;
}

// A record's kind and length, then its payload (added by the caller), then
// close_record() adds the checksum.
std::size_t open_record(std::string& out, Kind kind, std::size_t payload)
{
    std::size_t start = out.size();
    out += static_cast<char>(kind);
    put(out, payload, 4);
    return start;
}

void close_record(std::string& out, std::uint64_t salt, std::size_t start)
{
    put(out, checksum(salt, out.data() + start, out.size() - start), 8);
}

}  // namespace

std::string encode_journal_header(std::uint64_t salt)
{
    std::string out(MAGIC, sizeof MAGIC);
    put(out, salt, 8);
    return out;
}

void append_file_record(std::string& out, std::uint64_t salt, std::uint32_t id, const std::string& path,
                        std::uint64_t size)
{
    std::size_t start = open_record(out, KIND_FILE, 14 + path.size());
    put(out, id, 4);
    put(out, size, 8);
    put(out, path.size(), 2);
    out += path;
    close_record(out, salt, start);
}

void append_old_bytes_record(std::string& out, std::uint64_t salt, std::uint32_t file, std::uint64_t offset,
                             const unsigned char* bytes, std::size_t count)
{
    std::size_t start = open_record(out, KIND_OLD_BYTES, 12 + count);
    put(out, file, 4);
    put(out, offset, 8);
    out.append(reinterpret_cast<const char*>(bytes), count);
    close_record(out, salt, start);
}

void append_seal_record(std::string& out, std::uint64_t salt)
{
    close_record(out, salt, open_record(out, KIND_SEAL, 0));
}

DecodedJournal decode_journal(const std::string& bytes)
{
    DecodedJournal decoded;
    if (bytes.size() < HEADER_SIZE || std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0)
        return decoded;
    decoded.valid = true;
    const std::uint64_t salt = get(bytes, 8, 8);
    // Records are gathered here and count once their batch is sealed.
    JournalContents contents;
    std::size_t at = HEADER_SIZE;
    while (at < bytes.size()) {
        if (bytes.size() - at < 5 + 8) {
            decoded.torn = true;
            break;
        }
        auto kind = static_cast<std::uint8_t>(bytes[at]);
        std::uint64_t length = get(bytes, at + 1, 4);
        if (bytes.size() - at - 5 - 8 < length) {
            decoded.torn = true;
            break;
        }
        std::size_t payload = at + 5;
        std::size_t end = payload + static_cast<std::size_t>(length);
        if (get(bytes, end, 8) != checksum(salt, bytes.data() + at, end - at)) {
            decoded.torn = true;
            break;
        }
        if (kind == KIND_FILE && length >= 14) {
            auto id = static_cast<std::uint32_t>(get(bytes, payload, 4));
            JournalContents::FileEntry file;
            file.size = get(bytes, payload + 4, 8);
            std::size_t path_length = static_cast<std::size_t>(get(bytes, payload + 12, 2));
            if (14 + path_length != length || id != contents.files.size()) {
                decoded.torn = true;
                break;
            }
            file.path = bytes.substr(payload + 14, path_length);
            contents.files.push_back(std::move(file));
        } else if (kind == KIND_OLD_BYTES && length >= 12) {
            JournalContents::OldBytes old;
            old.file = static_cast<std::uint32_t>(get(bytes, payload, 4));
            old.offset = get(bytes, payload + 4, 8);
            if (old.file >= contents.files.size()) {
                decoded.torn = true;
                break;
            }
            old.bytes.assign(bytes.begin() + static_cast<long>(payload + 12), bytes.begin() + static_cast<long>(end));
            contents.old_bytes.push_back(std::move(old));
        } else if (kind == KIND_SEAL && length == 0) {
            decoded.contents = contents;
            decoded.sealed = true;
        } else {
            decoded.torn = true;
            break;
        }
        at = end + 8;
    }
    // Records after the last seal were never synced as a batch.
    if (decoded.contents.files.size() != contents.files.size() ||
        decoded.contents.old_bytes.size() != contents.old_bytes.size())
        decoded.torn = true;
    return decoded;
}

}  // namespace veldorin
