// Reading the board's files whole, with every record access checked against the file's end.
#include "dump/base_files.h"

#include <algorithm>

#include <chrono>
#include <cstdio>

#include "platform/dos_names.h"
#include "platform/file_lock.h"
#include "platform/whole_file.h"

namespace veldorin::dump {

// Loads the five base files into memory and serves records out of those buffers with bounds
// checked. read_message_base calls read_board_file for each file and decodes the counters as soon
// as MSGINFO.BBS is in. Failures travel as FileError, worded with the DOS name even where the
// entry on disk is spelled differently. lock_base is separate from reading, so a caller that wants
// a steady view takes the lock first and keeps the returned file until it has finished.
BoardFile::BoardFile(std::string dos_name, std::vector<unsigned char> bytes)
    : dos_name_(std::move(dos_name)), bytes_(std::move(bytes))
{
}

const unsigned char* BoardFile::record(std::size_t index, std::size_t record_size) const
{
    // The zero test must come first, because whole_records divides by the size. With 10 bytes and
    // records of 4, indexes 0 and 1 are served and 2 gives nullptr, though two bytes of it exist.
    if (record_size == 0 || index >= whole_records(record_size))
        return nullptr;
    return bytes_.data() + index * record_size;
}

void BoardFile::overwrite(std::size_t offset, const std::vector<unsigned char>& bytes)
{
    // Growth fills any gap with zeros: 4 bytes placed at offset 12 of a 10-byte file make it 16
    // long, with bytes 10 and 11 zero. A write inside the file leaves its size alone. Pointers
    // obtained from record may dangle after growth.
    if (bytes_.size() < offset + bytes.size())
        bytes_.resize(offset + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void BoardFile::cut(std::size_t size)
{
    // Without this test a larger size would lengthen the file instead of leaving it as it is.
    if (size < bytes_.size())
        bytes_.resize(size);
}

BoardFile read_board_file(FileSystem& files, const std::string& directory, const std::string& dos_name)
{
    DosNames names(files);
    std::string found = names.find_entry(directory, dos_name);
    if (found.empty())
        throw FileError(dos_name + ": file is missing");
    std::unique_ptr<File> file;
    IoResult opened = files.open(join_path(directory, found), OpenMode::read, file);
    if (!opened.ok())
        throw FileError(dos_name + ": cannot open file: " + opened.reason());

    std::vector<unsigned char> bytes;
    IoResult got = read_whole_file(*file, bytes);
    if (!got.ok())
        throw FileError(dos_name + ": read error: " + got.reason());
    return BoardFile(dos_name, std::move(bytes));
}

void require_directory(FileSystem& files, const std::string& directory)
{
    if (!directory.empty() && !files.status(directory).directory)
        throw FileError(directory + ": no such directory");
}

std::unique_ptr<File> lock_base(FileSystem& files, const std::string& directory, LockKind kind,
                                const std::string& program)
{
    DosNames names(files);
    std::unique_ptr<File> file;
    std::string info = names.find_entry(directory, "MSGINFO.BBS");
    // The open mode follows the lock kind, since POSIX record locks demand a descriptor open for
    // writing before they grant an exclusive lock.
    OpenMode mode = kind == LockKind::read ? OpenMode::read : OpenMode::update;
    // Null also covers a file that cannot be opened, so a caller must not take a normal return as
    // proof that it holds the lock.
    if (info.empty() || !files.open(join_path(directory, info), mode, file).ok())
        return nullptr;
    LockOutcome locked = wait_for_lock(*file, kind, MSGINFO_LOCK_OFFSET, std::chrono::seconds(60), nullptr, [&] {
        std::fprintf(stderr, "%s: MSGINFO.BBS: the message base is locked by another program; waiting up to 60 "
                             "seconds\n",
                     program.c_str());
    });
    if (locked == LockOutcome::timed_out)
        throw FileError("MSGINFO.BBS: the message base is locked by another program");
    return file;
}

BoardFile& MessageBase::file(BaseFile which)
{
    switch (which) {
    case MSGINFO:
        return info_file;
    case MSGIDX:
        return index_file;
    case MSGHDR:
        return header_file;
    case MSGTOIDX:
        return to_index_file;
    default:
        return text_file;
    }
}

std::size_t MessageBase::positions() const
{
    // With 5 index records and 7 headers there are 7 positions, the last two without an index
    // record. Addressee records beyond both files add none.
    return std::max(index_records(), header_records());
}

void decode_info(MessageBase& base)
{
    const unsigned char* info = base.info_file.record(0, MSGINFO_RECORD_SIZE);
    if (info == nullptr)
        throw FileError("MSGINFO.BBS: file is too short (" + std::to_string(base.info_file.size()) +
                        " bytes, its record needs " + std::to_string(MSGINFO_RECORD_SIZE) + ")");
    std::copy(info, info + MSGINFO_RECORD_SIZE, bytes_of(base.info));
}

MessageBase read_message_base(FileSystem& files, const std::string& directory)
{
    MessageBase base;
    base.info_file = read_board_file(files, directory, "MSGINFO.BBS");
    // Decoding here, before the next read, means a short MSGINFO.BBS is reported ahead of a
    // missing MSGIDX.BBS.
    decode_info(base);
    base.index_file = read_board_file(files, directory, "MSGIDX.BBS");
    base.header_file = read_board_file(files, directory, "MSGHDR.BBS");
    base.to_index_file = read_board_file(files, directory, "MSGTOIDX.BBS");
    base.text_file = read_board_file(files, directory, "MSGTXT.BBS");
    return base;
}

}  // namespace veldorin::dump
