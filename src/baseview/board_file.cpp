// One file of the board held whole in memory as it was read.
#include "baseview/board_file.h"

#include <algorithm>
#include <memory>

#include "platform/dos_names.h"
#include "platform/whole_file.h"

namespace veldorin {

BoardFile::BoardFile(std::string dos_name, std::vector<unsigned char> bytes)
    : dos_name_(std::move(dos_name)), bytes_(std::make_shared<std::vector<unsigned char>>(std::move(bytes)))
{
}

const unsigned char* BoardFile::record(std::size_t index, std::size_t record_size) const noexcept
{
    if (record_size == 0 || index >= whole_records(record_size))
        return nullptr;
    return bytes_->data() + index * record_size;
}

std::vector<unsigned char>& BoardFile::own(std::size_t keep)
{
    if (!bytes_) {
        bytes_ = std::make_shared<std::vector<unsigned char>>();
    } else if (bytes_.use_count() > 1) {
        const std::size_t kept = std::min(keep, bytes_->size());
        bytes_ = std::make_shared<std::vector<unsigned char>>(bytes_->begin(),
                                                              bytes_->begin() + static_cast<std::ptrdiff_t>(kept));
    }
    return *bytes_;
}

void BoardFile::overwrite(std::size_t offset, const std::vector<unsigned char>& bytes)
{
    std::vector<unsigned char>& mine = own(size());
    if (mine.size() < offset + bytes.size())
        mine.resize(offset + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), mine.begin() + static_cast<std::ptrdiff_t>(offset));
}

void BoardFile::cut(std::size_t size)
{
    if (size < this->size())
        own(size).resize(size);
}

BoardFile read_board_file(FileSystem& files, const std::string& directory, const std::string& dos_name)
{
    DosNames names(files);
    std::string found = names.find_entry(directory, dos_name);
    if (found.empty())
        throw Error(ErrorKind::file, missing_file_line(directory, dos_name));
    std::unique_ptr<File> file;
    IoResult opened = files.open(join_path(directory, found), OpenMode::read, file);
    if (!opened.ok())
        throw Error(ErrorKind::file, dos_name + ": cannot open file: " + opened.reason());

    std::vector<unsigned char> bytes;
    IoResult got = read_whole_file(*file, bytes);
    if (!got.ok())
        throw Error(ErrorKind::file, dos_name + ": read error: " + got.reason());
    return BoardFile(dos_name, std::move(bytes));
}

}  // namespace veldorin
