// The bytes of a rollback journal file. A journal is a header and a run of
// records in batches, each batch closed by a seal record; each record carries
// a checksum seeded with the header's salt, so a record that did not reach
// the disk whole, or bytes left from anything else, never pass for part of
// this journal. Only sealed batches count: a batch is written and synced
// before anything it protects is changed, so a batch that is not sealed
// protects nothing.
//
//   header: "VLDRJNL1" (8 bytes), salt (u64)
//   record: kind (u8), payload length (u32), payload, checksum (u64)
//     file:      id (u32), original size (u64), path length (u16), path
//     old bytes: file id (u32), offset (u64), the bytes
//     seal:      no payload
// All integers little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veldorin {

// Everything a journal says: the files with their sizes when the transaction
// began, and the old bytes of every range it may overwrite in place.
struct JournalContents {
    struct FileEntry {
        std::string path;
        std::uint64_t size = 0;
    };
    struct OldBytes {
        std::uint32_t file = 0;  // index into files
        std::uint64_t offset = 0;
        std::vector<unsigned char> bytes;
    };
    std::vector<FileEntry> files;
    std::vector<OldBytes> old_bytes;
};

std::string encode_journal_header(std::uint64_t salt);
// Each record appended to `out`.
void append_file_record(std::string& out, std::uint64_t salt, std::uint32_t id, const std::string& path,
                        std::uint64_t size);
void append_old_bytes_record(std::string& out, std::uint64_t salt, std::uint32_t file, std::uint64_t offset,
                             const unsigned char* bytes, std::size_t count);
void append_seal_record(std::string& out, std::uint64_t salt);

// The contents of a journal file's sealed batches. valid is false when not
// even the header is sound; sealed is false when no batch was sealed, so
// that the journal protects nothing.
struct DecodedJournal {
    bool valid = false;
    bool sealed = false;
    bool torn = false;  // bytes after the last seal
    JournalContents contents;
};
DecodedJournal decode_journal(const std::string& bytes);

}  // namespace veldorin
