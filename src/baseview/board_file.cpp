// One file of the board held whole in memory as it was read.
#include "baseview/board_file.h"

#include <algorithm>
#include <memory>

#include "platform/dos_names.h"
#include "platform/whole_file.h"

namespace veldorin {

BoardFile::BoardFile(std::string dos_name, FileBytes bytes)
    : dos_name_(std::move(dos_name)), bytes_(std::make_shared<FileBytes>(std::move(bytes)))
{
}

BoardFile BoardFile::unheld(std::string dos_name, std::size_t size)
{
    BoardFile file;
    file.dos_name_ = std::move(dos_name);
    file.unheld_size_ = size;
    return file;
}

FileBytes& BoardFile::own(std::size_t keep)
{
    if (!bytes_) {
        // The bytes of a file never held are not there to keep.
        if (unheld_size_ != 0)
            throw Error(ErrorKind::internal, dos_name_ + ": changed, but its bytes were not read into memory");
        bytes_ = std::make_shared<FileBytes>();
    }
    else if (bytes_.use_count() > 1)
        bytes_ = std::make_shared<FileBytes>(bytes_->data(), std::min(keep, bytes_->size()));
    return *bytes_;
}

void BoardFile::overwrite(std::size_t offset, const std::vector<unsigned char>& bytes)
{
    FileBytes& mine = own(size());
    if (mine.size() < offset + bytes.size())
        mine.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), mine.data() + offset);
}

void BoardFile::cut(std::size_t size)
{
    if (size < this->size())
        own(size).resize(size);
}

BoardFile read_board_file(FileSystem& files, const std::string& directory, const std::string& dos_name, bool hold)
{
    DosNames names(files);
    std::string found = names.find_entry(directory, dos_name);
    if (found.empty())
        throw Error(ErrorKind::file, missing_file_line(directory, dos_name));
    std::unique_ptr<File> file;
    IoResult opened = files.open(join_path(directory, found), OpenMode::read, file);
    if (!opened.ok())
        throw Error(ErrorKind::file, dos_name + ": cannot open file: " + opened.reason());

    if (!hold) {
        IoResult got = read_file_through(*file);
        if (!got.ok())
            throw Error(ErrorKind::file, dos_name + ": read error: " + got.reason());
        return BoardFile::unheld(dos_name, static_cast<std::size_t>(got.value()));
    }
    FileBytes bytes;
    IoResult got = read_whole_file(*file, bytes);
    if (!got.ok())
        throw Error(ErrorKind::file, dos_name + ": read error: " + got.reason());
    return BoardFile(dos_name, std::move(bytes));
}

}  // namespace veldorin
