// The five files of the message base as read.
#include "baseview/base_image.h"

#include <algorithm>
#include <memory>

#include "platform/dos_names.h"
#include "platform/format.h"
#include "platform/whole_file.h"

namespace veldorin {

// Hands out a reference into this object, so writes through it change the image itself. MSGTXT has
// no case of its own: the default returns the text file for it and for a value outside the
// enumeration.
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

// The longer of the two files decides: 10 index records and 12 header records give 12 positions,
// so a position below this count may lack a record in one of them.
std::size_t BaseImage::positions() const noexcept
{
    return std::max(index_records(), header_records());
}

LiveCount BaseImage::live_count() const noexcept
{
    return count_live(index_file.record(0, MSGIDX_RECORD_SIZE), index_records());
}

void decode_info(BaseImage& base)
{
    const unsigned char* info = base.info_file.record(0, MSGINFO_RECORD_SIZE);
    if (info == nullptr)
        throw Error(ErrorKind::file, "MSGINFO.BBS: file is too short (" + count_of(base.info_file.size(), "byte", "bytes") +
                        ", its record needs " + std::to_string(MSGINFO_RECORD_SIZE) + ")");
    std::copy(info, info + MSGINFO_RECORD_SIZE, bytes_of(base.info));
}

namespace {

// As veldorin loads a queue: a sound one lists each of at most 10,000
// headers once.
constexpr std::uint64_t QUEUE_SIZE_LIMIT = 1u << 20;

QueueFile read_queue(FileSystem& files, const std::string& directory, const char* dos_name)
{
    QueueFile queue;
    DosNames names(files);
    queue.name = names.find_entry(directory, dos_name);
    if (queue.name.empty())
        return queue;
    queue.present = true;
    std::unique_ptr<File> file;
    IoResult result = files.open(join_path(directory, queue.name), OpenMode::read_unfollowed, file);
    if (result.ok())
        result = file->seek_end();
    if (result.ok() && result.value() > QUEUE_SIZE_LIMIT) {
        queue.error = "it holds " + std::to_string(result.value()) + " bytes, far more than the queue of any base";
        return queue;
    }
    FileBytes bytes;
    if (result.ok())
        result = read_whole_file(*file, bytes);
    if (!result.ok()) {
        queue.error = result.reason();
        return queue;
    }
    queue.file = BoardFile(dos_name, std::move(bytes));
    return queue;
}

}  // namespace

BaseImage read_base_image(FileSystem& files, const std::string& directory, bool hold_text)
{
    BaseImage base;
    base.info_file = read_board_file(files, directory, "MSGINFO.BBS");
    decode_info(base);
    base.index_file = read_board_file(files, directory, "MSGIDX.BBS");
    base.header_file = read_board_file(files, directory, "MSGHDR.BBS");
    base.to_index_file = read_board_file(files, directory, "MSGTOIDX.BBS");
    base.text_file = read_board_file(files, directory, "MSGTXT.BBS", hold_text);
    for (std::size_t q = 0; q < base.queues.size(); ++q)
        base.queues[q] = read_queue(files, directory, EXPORT_QUEUE_NAMES[q]);
    return base;
}

}  // namespace veldorin
