// Encoding and decoding of the journal's records.
#include "journal/journal_format.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "records/base_records.h"
#include "records/export_queue.h"

namespace veldorin {

namespace {

// The two magics differ only in their last byte, and neither array has a terminating null, so
// sizeof gives exactly the 8 bytes that are written and compared.
constexpr char MAGIC[8] = {'V', 'L', 'D', 'R', 'J', 'N', 'L', '2'};
constexpr char EARLIER_MAGIC[8] = {'V', 'L', 'D', 'R', 'J', 'N', 'L', '1'};
// Magic, salt, directory device, directory inode and checksum, 8 bytes each.
constexpr std::size_t HEADER_SIZE = 40;
// In the order written: id, role, flags, size, device, inode, tail length, tail checksum, path
// length. That makes 44 bytes, and the path starts right after them.
constexpr std::size_t FILE_FIXED = 4 + 1 + 1 + 8 + 8 + 8 + 4 + 8 + 2;
constexpr std::size_t RECORD_FRAME = 5 + 8;  // kind and length before, checksum after
enum Kind : std::uint8_t { KIND_FILE = 1, KIND_OLD_BYTES = 2, KIND_SEAL = 3 };

// Writes the least significant byte first, whatever the host's byte order. Bits above the width
// asked for are dropped, so a payload length has to fit 32 bits and a path length 16.
void put(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Does no bounds check: the caller must know that `at + bytes` lies within the string. The cast to
// unsigned char keeps a byte such as 0xFF from being sign-extended over the higher bytes.
std::uint64_t get(const std::string& in, std::size_t at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]))
                 << (8 * i);
    return value;
}

// An FNV-1a-like hash, eight bytes at a time, seeded with the salt. It only
// has to tell a record that reached the disk whole from one that did not, or
// from stale bytes.
std::uint64_t checksum(std::uint64_t salt, const char* bytes, std::size_t count) noexcept
{
    std::uint64_t hash = 0xcbf29ce484222325ULL ^ salt;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // The eight bytes as a little-endian word, whatever the host's order:
        // one load where it is little-endian.
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + i, sizeof word);
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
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
    // An offset and not a pointer, because the string may reallocate while the payload is
    // appended.
    std::size_t start = out.size();
    out += static_cast<char>(kind);
    // The caller must append exactly this many bytes, since the decoder finds the checksum and the
    // next record by this length.
    put(out, payload, 4);
    return start;
}

void close_record(std::string& out, std::uint64_t salt, std::size_t start)
{
    // The checksum is computed before put() appends anything, so it covers the kind, the length
    // and the payload but not itself.
    put(out, checksum(salt, out.data() + start, out.size() - start), 8);
}

std::string seal_record(std::uint64_t salt)
{
    std::string seal;
    // With no payload, the seal is the same 13 bytes for a given salt, which lets decode_journal()
    // search for it as a plain string.
    close_record(seal, salt, open_record(seal, KIND_SEAL, 0));
    return seal;
}

// The header: what form of journal the bytes are, and for a whole header of
// this format that checks, its salt and the board directory it names.
// Returns whether records follow.
bool decode_header(const std::string& bytes, DecodedJournal& decoded, std::uint64_t& salt)
{
    if (bytes.size() >= sizeof EARLIER_MAGIC && std::memcmp(bytes.data(), EARLIER_MAGIC, sizeof EARLIER_MAGIC) == 0) {
        decoded.form = JournalForm::earlier;
        return false;
    }
    // A journal cut short before its header was whole: its first write was
    // cut, and nothing had been changed under it.
    if (bytes.size() < HEADER_SIZE &&
        std::memcmp(bytes.data(), MAGIC, std::min(bytes.size(), sizeof MAGIC)) == 0) {
        decoded.form = JournalForm::current;
        decoded.torn = true;
        decoded.headless = true;
        return false;
    }
    if (bytes.size() < HEADER_SIZE || std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0)
        return false;
    salt = get(bytes, 8, 8);
    decoded.form = JournalForm::current;
    // A header that fails its checksum behind this program's mark was
    // damaged since: the records are read with the salt as it stands, so
    // that what still reads whole tells which files the journal was for.
    if (get(bytes, 32, 8) != checksum(salt, bytes.data(), 32))
        decoded.damaged = true;
    decoded.contents.directory_device = get(bytes, 16, 8);
    decoded.contents.directory_inode = get(bytes, 24, 8);
    return true;
}

// A record whose frame is whole and whose checksum holds.
struct Record {
    std::uint8_t kind = 0;
    std::size_t payload = 0;  // where its payload begins
    std::size_t length = 0;   // of the payload
    std::size_t end() const { return payload + length; }  // where its checksum lies
};

// The record at `at`; false when it is cut short or fails its checksum.
bool read_record(const std::string& bytes, std::uint64_t salt, std::size_t at, Record& record)
{
    if (bytes.size() - at < RECORD_FRAME)
        return false;
    std::uint64_t length = get(bytes, at + 1, 4);
    if (bytes.size() - at - RECORD_FRAME < length)
        return false;
    record.kind = static_cast<std::uint8_t>(bytes[at]);
    record.payload = at + 5;
    record.length = static_cast<std::size_t>(length);
    return get(bytes, record.end(), 8) == checksum(salt, bytes.data() + at, record.end() - at);
}

// A file record's entry, appended to `files`; false when its fields do not
// hold together or it does not name the next file.
bool take_file_record(const std::string& bytes, const Record& record, std::vector<JournalContents::FileEntry>& files)
{
    const std::size_t payload = record.payload;
    if (record.length < FILE_FIXED)
        return false;
    auto id = static_cast<std::uint32_t>(get(bytes, payload, 4));
    JournalContents::FileEntry file;
    auto role = static_cast<std::uint8_t>(get(bytes, payload + 4, 1));
    file.role = static_cast<FileRole>(role);
    const auto flags = static_cast<std::uint8_t>(get(bytes, payload + 5, 1));
    file.absent = (flags & 1) != 0;
    file.size = get(bytes, payload + 6, 8);
    file.device = get(bytes, payload + 14, 8);
    file.inode = get(bytes, payload + 22, 8);
    file.tail_length = static_cast<std::uint32_t>(get(bytes, payload + 30, 4));
    file.tail_checksum = get(bytes, payload + 34, 8);
    std::size_t path_length = static_cast<std::size_t>(get(bytes, payload + 42, 2));
    if (FILE_FIXED + path_length != record.length || id != files.size() ||
        role > static_cast<std::uint8_t>(FileRole::lastread) || (flags & ~1u) != 0 ||
        (file.absent && role == static_cast<std::uint8_t>(FileRole::export_file)))
        return false;
    file.path = bytes.substr(payload + FILE_FIXED, path_length);
    files.push_back(std::move(file));
    return true;
}

// An old-bytes record, appended to the contents with its bytes left where
// they lie in the journal; false when it names no file recorded before it.
bool take_old_bytes_record(const std::string& bytes, const Record& record, JournalContents& contents)
{
    const std::size_t payload = record.payload;
    if (record.length < 12)
        return false;
    JournalContents::OldBytes old;
    old.file = static_cast<std::uint32_t>(get(bytes, payload, 4));
    old.offset = get(bytes, payload + 4, 8);
    if (old.file >= contents.files.size())
        return false;
    const auto* base = reinterpret_cast<const unsigned char*>(bytes.data());
    old.bytes = std::span<const unsigned char>(base + payload + 12, record.length - 12);
    contents.old_bytes.push_back(std::move(old));
    return true;
}

// How far the records were read: how many of the files and old bytes
// gathered the last seal covers, and the record that failed, if one did.
struct RecordsRead {
    std::size_t sealed_files = 0, sealed_old_bytes = 0;
    bool failed = false;
    std::size_t at = HEADER_SIZE;  // where the record that failed begins
};

// Gathers the records behind the header into the contents, sealed or not,
// up to the first that fails.
RecordsRead read_records(const std::string& bytes, std::uint64_t salt, DecodedJournal& decoded)
{
    JournalContents& contents = decoded.contents;
    RecordsRead read;
    while (read.at < bytes.size()) {
        Record record;
        bool taken = read_record(bytes, salt, read.at, record);
        if (taken && record.kind == KIND_FILE) {
            taken = take_file_record(bytes, record, contents.files);
        } else if (taken && record.kind == KIND_OLD_BYTES) {
            taken = take_old_bytes_record(bytes, record, contents);
        } else if (taken && record.kind == KIND_SEAL && record.length == 0) {
            read.sealed_files = contents.files.size();
            read.sealed_old_bytes = contents.old_bytes.size();
            decoded.sealed = true;
        } else {
            taken = false;
        }
        if (!taken) {
            read.failed = true;
            break;
        }
        read.at = record.end() + 8;
    }
    return read;
}

// Keeps what the last seal covers, and says what became of the rest.
void keep_sealed_batches(const std::string& bytes, std::uint64_t salt, const RecordsRead& read,
                         DecodedJournal& decoded)
{
    JournalContents& contents = decoded.contents;
    // A seal behind the record that failed means its batch was sealed, and
    // synced, before anything it protects was changed: the journal was
    // damaged since. With none behind it the batch was cut short while it
    // was written, and protects nothing.
    if (read.failed && bytes.find(seal_record(salt), read.at + 1) != std::string::npos)
        decoded.damaged = true;
    else if (read.failed || read.sealed_files != contents.files.size() ||
             read.sealed_old_bytes != contents.old_bytes.size())
        decoded.torn = true;
    // Dropped at the end rather than copied at each seal, so that a batch of
    // a whole file's old bytes is never copied.
    decoded.named_files = contents.files;
    decoded.read_contents = contents;
    contents.files.resize(read.sealed_files);
    contents.old_bytes.resize(read.sealed_old_bytes);
}

}  // namespace

const char* board_file_name(FileRole role) noexcept
{
    switch (role) {
    case FileRole::msginfo:
    case FileRole::msgidx:
    case FileRole::msghdr:
    case FileRole::msgtoidx:
    case FileRole::msgtxt:
        // The role's value is the index, so the first five roles must stay in the order of
        // BASE_FILE_NAMES.
        return BASE_FILE_NAMES[static_cast<int>(role)];
    case FileRole::export_file:
        return nullptr;
    case FileRole::netmail_queue:
        return EXPORT_QUEUE_NAMES[static_cast<int>(ExportQueue::netmail)];
    case FileRole::echomail_queue:
        return EXPORT_QUEUE_NAMES[static_cast<int>(ExportQueue::echomail)];
    case FileRole::lastread:
        return LASTREAD_FILE_NAME;
    }
    // Reached only by a value outside the enumeration, such as one cast from a raw byte.
    return nullptr;
}

std::uint64_t tail_checksum(const unsigned char* bytes, std::size_t count) noexcept
{
    // Seeded with 0 and not with a journal's salt, so the result depends on the file's bytes
    // alone.
    return checksum(0, reinterpret_cast<const char*>(bytes), count);
}

std::string encode_journal_header(std::uint64_t salt, std::uint64_t directory_device, std::uint64_t directory_inode)
{
    std::string out(MAGIC, sizeof MAGIC);
    put(out, salt, 8);
    put(out, directory_device, 8);
    put(out, directory_inode, 8);
    put(out, checksum(salt, out.data(), out.size()), 8);
    return out;
}

void append_file_record(std::string& out, std::uint64_t salt, std::uint32_t id, const JournalContents::FileEntry& file)
{
    // A path of 12 characters gives a payload of 56 bytes and a whole record of 69.
    std::size_t start = open_record(out, KIND_FILE, FILE_FIXED + file.path.size());
    put(out, id, 4);
    // decode_journal() reads these fields at fixed offsets, so a change of order or width here
    // must be made there and in FILE_FIXED as well.
    put(out, static_cast<std::uint8_t>(file.role), 1);
    put(out, file.absent ? 1 : 0, 1);
    put(out, file.size, 8);
    put(out, file.device, 8);
    put(out, file.inode, 8);
    put(out, file.tail_length, 4);
    put(out, file.tail_checksum, 8);
    put(out, file.path.size(), 2);
    out += file.path;
    close_record(out, salt, start);
}

void append_old_bytes_record(std::string& out, std::uint64_t salt, std::uint32_t file, std::uint64_t offset,
                             const unsigned char* bytes, std::size_t count)
{
    // The 12 bytes are the file id and the offset; 100 old bytes make a payload of 112.
    std::size_t start = open_record(out, KIND_OLD_BYTES, 12 + count);
    put(out, file, 4);
    put(out, offset, 8);
    out.append(reinterpret_cast<const char*>(bytes), count);
    close_record(out, salt, start);
}

void append_seal_record(std::string& out, std::uint64_t salt)
{
    out += seal_record(salt);
}

DecodedJournal decode_journal(std::string journal_bytes)
{
    auto held = std::make_shared<const std::string>(std::move(journal_bytes));
    const std::string& bytes = *held;
    DecodedJournal decoded;
    std::uint64_t salt = 0;
    if (!decode_header(bytes, decoded, salt))
        return decoded;
    const RecordsRead read = read_records(bytes, salt, decoded);
    keep_sealed_batches(bytes, salt, read, decoded);
    if (!decoded.read_contents.old_bytes.empty())
        decoded.read_contents.journal = held;
    if (!decoded.contents.old_bytes.empty())
        decoded.contents.journal = std::move(held);
    return decoded;
}

}  // namespace veldorin
