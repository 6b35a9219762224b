// Reading the board's files whole, with every record access checked against the file's end.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "records/base_records.h"

namespace veldorin::dump {

// A file that is missing, unreadable or too short to use; the text names the
// DOS name and says what is wrong, ready to print after "veldorin-dump: ".
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One file of the board as it stands on disk.
class BoardFile {
public:
    BoardFile() = default;
    BoardFile(std::string dos_name, std::vector<unsigned char> bytes);

    const std::string& dos_name() const { return dos_name_; }
    std::size_t size() const { return bytes_.size(); }

    // Records of `record_size` bytes held whole, and the bytes of a part
    // record behind them.
    std::size_t whole_records(std::size_t record_size) const { return size() / record_size; }
    std::size_t trailing_bytes(std::size_t record_size) const { return size() % record_size; }

    // Record i, or nullptr when the file does not hold all of its bytes.
    const unsigned char* record(std::size_t index, std::size_t record_size) const;

    // The file as it will stand after a change that is still to be made on
    // disk: `bytes` placed at `offset` (the file grows to hold them), or the
    // file cut to `size` bytes.
    void overwrite(std::size_t offset, const std::vector<unsigned char>& bytes);
    void cut(std::size_t size);
    // The file made exactly `size` bytes long, zeros added where it grows.
    void resize(std::size_t size) { bytes_.resize(size, 0); }

private:
    std::string dos_name_;
    std::vector<unsigned char> bytes_;
};

// Finds `dos_name` in `directory` as veldorin does (exact name, then without
// regard to case) and reads it whole. Throws FileError.
BoardFile read_board_file(FileSystem& files, const std::string& directory, const std::string& dos_name);

// The five files of the message base. MSGINFO.BBS must hold its one record.
struct MessageBase {
    BoardFile info_file, index_file, header_file, to_index_file, text_file;
    MsgInfoRecord info;

    // The file of a base file's number.
    BoardFile& file(BaseFile which);
    const BoardFile& file(BaseFile which) const { return const_cast<MessageBase&>(*this).file(which); }

    std::size_t index_records() const { return index_file.whole_records(MSGIDX_RECORD_SIZE); }
    std::size_t header_records() const { return header_file.whole_records(MSGHDR_RECORD_SIZE); }
    std::size_t to_index_records() const { return to_index_file.whole_records(MSGTOIDX_RECORD_SIZE); }
    std::size_t text_blocks() const { return text_file.whole_records(MSGTXT_BLOCK_SIZE); }
    // Message positions with an index record or a header, whichever are more.
    std::size_t positions() const;
};

// Throws FileError ("DIRECTORY: no such directory") unless `directory` is one;
// "" is the current directory, which always is.
void require_directory(FileSystem& files, const std::string& directory);

// Locks byte 406 of MSGINFO.BBS in `directory`, the byte that programs
// changing the base lock, waiting up to 60 seconds while another program holds
// a conflicting lock, and says so once on standard error as `program`. The
// lock is held while the returned file is; null when there is no MSGINFO.BBS
// to lock (reading the base then reports it). Throws FileError when the wait
// ran out.
std::unique_ptr<File> lock_base(FileSystem& files, const std::string& directory, LockKind kind,
                                const std::string& program);

// Reads MSGINFO.BBS, MSGIDX.BBS, MSGHDR.BBS, MSGTOIDX.BBS and MSGTXT.BBS in
// that order; the first that cannot be used is the one reported.
MessageBase read_message_base(FileSystem& files, const std::string& directory);

// Decodes MSGINFO.BBS's record into base.info again, after info_file changed.
// Throws FileError when the file no longer holds the record.
void decode_info(MessageBase& base);

}  // namespace veldorin::dump
