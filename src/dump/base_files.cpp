// Reading the board's files whole, with every record access checked against the file's end.
#include "dump/base_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "run/dos_path.h"

namespace veldorin::dump {

namespace {

std::string joined(const std::string& directory, const std::string& name)
{
    if (directory.empty())
        return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Closes the descriptor on every way out of read_board_file.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

BoardFile::BoardFile(std::string dos_name, std::vector<unsigned char> bytes)
    : dos_name_(std::move(dos_name)), bytes_(std::move(bytes))
{
}

const unsigned char* BoardFile::record(std::size_t index, std::size_t record_size) const
{
    if (record_size == 0 || index >= whole_records(record_size))
        return nullptr;
    return bytes_.data() + index * record_size;
}

BoardFile read_board_file(const std::string& directory, const std::string& dos_name)
{
    std::string found = find_entry(directory, dos_name);
    if (found.empty())
        throw FileError(dos_name + ": file is missing");
    Descriptor file{::open(joined(directory, found).c_str(), O_RDONLY)};
    if (file.fd < 0)
        throw FileError(dos_name + ": cannot open file: " + std::strerror(errno));
    struct stat status;
    if (::fstat(file.fd, &status) != 0)
        throw FileError(dos_name + ": cannot open file: " + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        throw FileError(dos_name + ": cannot open file: not a regular file");

    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)));
    unsigned char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(dos_name + ": read error: " + std::strerror(errno));
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return BoardFile(dos_name, std::move(bytes));
}

std::size_t MessageBase::positions() const
{
    return std::max(index_records(), header_records());
}

MessageBase read_message_base(const std::string& directory)
{
    MessageBase base;
    base.info_file = read_board_file(directory, "MSGINFO.BBS");
    const unsigned char* info = base.info_file.record(0, MSGINFO_RECORD_SIZE);
    if (info == nullptr)
        throw FileError("MSGINFO.BBS: file is too short (" + std::to_string(base.info_file.size()) +
                        " bytes, its record needs " + std::to_string(MSGINFO_RECORD_SIZE) + ")");
    std::copy(info, info + MSGINFO_RECORD_SIZE, base.info.bytes.begin());
    base.index_file = read_board_file(directory, "MSGIDX.BBS");
    base.header_file = read_board_file(directory, "MSGHDR.BBS");
    base.to_index_file = read_board_file(directory, "MSGTOIDX.BBS");
    base.text_file = read_board_file(directory, "MSGTXT.BBS");
    return base;
}

}  // namespace veldorin::dump
