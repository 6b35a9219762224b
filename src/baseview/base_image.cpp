// The five files of the message base as read.
#include "baseview/base_image.h"

#include <algorithm>

namespace veldorin::baseview {

BoardFile& BaseImage::file(BaseFile which) noexcept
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

std::size_t BaseImage::positions() const noexcept
{
    return std::max(index_records(), header_records());
}

void decode_info(BaseImage& base)
{
    const unsigned char* info = base.info_file.record(0, MSGINFO_RECORD_SIZE);
    if (info == nullptr)
        throw FileError("MSGINFO.BBS: file is too short (" + std::to_string(base.info_file.size()) +
                        " bytes, its record needs " + std::to_string(MSGINFO_RECORD_SIZE) + ")");
    std::copy(info, info + MSGINFO_RECORD_SIZE, bytes_of(base.info));
}

BaseImage read_base_image(FileSystem& files, const std::string& directory)
{
    BaseImage base;
    base.info_file = read_board_file(files, directory, "MSGINFO.BBS");
    decode_info(base);
    base.index_file = read_board_file(files, directory, "MSGIDX.BBS");
    base.header_file = read_board_file(files, directory, "MSGHDR.BBS");
    base.to_index_file = read_board_file(files, directory, "MSGTOIDX.BBS");
    base.text_file = read_board_file(files, directory, "MSGTXT.BBS");
    return base;
}

}  // namespace veldorin::baseview
