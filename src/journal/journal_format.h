// The bytes of a rollback journal file. A journal is a header and a run of
// records in batches, each batch closed by a seal record; each record carries
// a checksum seeded with the header's salt, so a record that did not reach
// the disk whole, or bytes left from anything else, never pass for part of
// this journal. Only sealed batches count: a batch is written and synced
// before anything it protects is changed, so a batch that is not sealed
// protects nothing.
//
// A journal names what it belongs to, so that it is only ever rolled back
// onto the files it was written for: the board directory's identity in its
// header, and for every file its identity (device and inode) and a
// fingerprint of its state when the transaction began (its size, and a
// checksum of its last bytes before that size), which a rollback can verify
// without reading whole files.
//
//   header: "VLDRJNL2" (8 bytes), salt (u64), directory device (u64),
//           directory inode (u64), checksum of the 32 bytes before (u64)
//   record: kind (u8), payload length (u32), payload, checksum (u64)
//     file:      id (u32), role (u8), flags (u8: 1 absent), original size (u64),
//                device (u64), inode (u64), tail length (u32),
//                tail checksum (u64), path length (u16), path
//     old bytes: file id (u32), offset (u64), the bytes
//     seal:      no payload
// All integers little-endian. A journal of the earlier format ("VLDRJNL1")
// names neither, and is recognised as such.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace veldorin {

// What a file is to the transaction, which decides what the rollback may do
// with it: a base file of the board directory (0 to 4, by its DOS name), an
// export file anywhere, named by its absolute path, or another file of the
// board directory that the programs sharing the base keep (the export
// queues, the users' last-read pointers), by its DOS name.
enum class FileRole : std::uint8_t {
    msginfo,
    msgidx,
    msghdr,
    msgtoidx,
    msgtxt,
    export_file,
    netmail_queue,
    echomail_queue,
    lastread,
};

// The DOS name of a file of the board directory; nullptr for an export file.
const char* board_file_name(FileRole role) noexcept;

// Whether the programs open a file of this role through a symbolic link in
// its place, and so journal the file the link leads to: the five base files,
// which a sysop may keep on another disk and link into the board directory.
// Every other file is opened, journaled and rolled back only as the file it
// is.
constexpr bool follows_links(FileRole role) noexcept
{
    return role == FileRole::msginfo || role == FileRole::msgidx || role == FileRole::msghdr ||
           role == FileRole::msgtoidx || role == FileRole::msgtxt;
}

// How much of a file's end its fingerprint covers at the most.
inline constexpr std::uint64_t FINGERPRINT_TAIL = 4096;

struct JournalContents {
    struct FileEntry {
        std::string path;
        FileRole role = FileRole::export_file;
        std::uint64_t size = 0;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        // The fingerprint: the checksum of the tail_length bytes before
        // `size`, as they stood when the transaction began.
        std::uint32_t tail_length = 0;
        std::uint64_t tail_checksum = 0;
        // No such file stood there when the transaction began: what stands
        // there now was made by it, and the rollback removes it.
        bool absent = false;
        // Not in the journal's bytes: set by the judge for a file that is
        // gone since the transaction was cut short (or was made anew by the
        // program that judges), which leaves nothing to put back.
        bool gone = false;
    };
    struct OldBytes {
        std::uint32_t file = 0;  // index into files
        std::uint64_t offset = 0;
        // Into `journal`: a journal of a whole file is held once, never
        // copied into its records.
        std::span<const unsigned char> bytes;
    };
    std::uint64_t directory_device = 0;
    std::uint64_t directory_inode = 0;
    std::vector<FileEntry> files;
    std::vector<OldBytes> old_bytes;
    // The journal's bytes as read, which old_bytes point into; shared, so
    // that the contents may be moved and copied freely.
    std::shared_ptr<const std::string> journal;
};

std::string encode_journal_header(std::uint64_t salt, std::uint64_t directory_device, std::uint64_t directory_inode);
// Each record appended to `out`.
void append_file_record(std::string& out, std::uint64_t salt, std::uint32_t id, const JournalContents::FileEntry& file);
void append_old_bytes_record(std::string& out, std::uint64_t salt, std::uint32_t file, std::uint64_t offset,
                             const unsigned char* bytes, std::size_t count);
void append_seal_record(std::string& out, std::uint64_t salt);

// The fingerprint's checksum of a file's tail.
std::uint64_t tail_checksum(const unsigned char* bytes, std::size_t count) noexcept;

// What a journal file's bytes are.
enum class JournalForm : std::uint8_t {
    not_a_journal,  // no header of this program's journals
    earlier,        // a journal of the earlier format, which names no identities
    current,
};

// The contents of a journal file's sealed batches.
struct DecodedJournal {
    JournalForm form = JournalForm::not_a_journal;
    bool sealed = false;  // a batch was sealed: the journal may protect changes
    // Bytes after the last seal that do not make a sealed batch: a batch
    // being written when its writer was cut short, which protects nothing.
    bool torn = false;
    // A record that fails its checksum with a sealed batch behind it, or a
    // header that fails its own behind this program's mark: the journal was
    // damaged after it was written, and what it held cannot be known.
    bool damaged = false;
    // Cut short within its header: it names no directory either.
    bool headless = false;
    JournalContents contents;
    // Every file record that reads whole, sealed or not: what a journal cut
    // short or damaged says of the files it was written for.
    std::vector<JournalContents::FileEntry> named_files;
    // Every record that reads whole, sealed or not, up to the first that
    // does not: what a sysop who vouches for a journal whose last seal is
    // damaged has it put back.
    JournalContents read_contents;
};
// Takes the bytes over: the old bytes of the contents point into them.
DecodedJournal decode_journal(std::string journal_bytes);

}  // namespace veldorin
