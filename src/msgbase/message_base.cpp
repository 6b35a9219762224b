// Opening, loading, writing back and closing the message base, and putting it right after a failure.
#include "msgbase/message_base.h"

#include "run/dos_path.h"
#include "run/failure.h"

namespace veldorin {

const char* const BASE_FILE_NAMES[BASE_FILE_COUNT] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS",
                                                      "MSGTOIDX.BBS", "MSGTXT.BBS"};

void MessageBase::note_written(BaseFile file, std::uint64_t offset, std::size_t count)
{
    auto end = static_cast<std::int64_t>(offset + count);
    if (known_end[file] >= 0 && end > known_end[file])
        known_end[file] = end;
}

void open_message_base(MessageBase& base)
{
    for (int f = 0; f < BASE_FILE_COUNT; ++f) {
        const std::string name = BASE_FILE_NAMES[f];
        if (!base.files[f].open_update(board_file_path(name)))
            fail_file(LEVEL_DATA_FILE, "Can't open file <%s>!", name);
    }
}

void load_message_base(MessageBase& base)
{
    DataFile& info = base.files[MSGINFO];
    if (info.read(base.info_image.bytes.data(), MSGINFO_RECORD_SIZE) != MSGINFO_RECORD_SIZE)
        fail_file(LEVEL_DATA_FILE, "Error when reading from file <%s>!", BASE_FILE_NAMES[MSGINFO]);

    DataFile& index = base.files[MSGIDX];
    std::size_t bytes = index.read(base.index_image.bytes.data(), base.index_image.bytes.size());
    // A partial load would let the appends overwrite live records at the
    // write-back, so a read error is a failure of its own.
    if (index.had_error())
        fail_file(LEVEL_DATA_FILE, "Error when reading from file <%s>!", BASE_FILE_NAMES[MSGIDX]);
    std::size_t records = bytes / MSGIDX_RECORD_SIZE;
    // Bytes of a trailing part record are not part of the image.
    for (std::size_t i = records * MSGIDX_RECORD_SIZE; i < bytes; ++i)
        base.index_image.bytes[i] = 0;
    if (records == MAX_INDEX_RECORDS)
        fail(LEVEL_DATA_FILE, "Too many messages in QUICKBBS message base!");
    base.loaded_index_count = static_cast<int>(records);
    base.index_count = base.loaded_index_count;
    base.headers.reset(records);
    base.addressees.reset(records);
}

namespace {

void write_info_image(MessageBase& base)
{
    DataFile& info = base.files[MSGINFO];
    if (!info.seek(0))
        fail_file(LEVEL_DATA_FILE, "Error when positioning file-pointer of file <%s>!",
                  BASE_FILE_NAMES[MSGINFO]);
    if (info.write(base.info_image.bytes.data(), MSGINFO_RECORD_SIZE) != MSGINFO_RECORD_SIZE)
        fail_file(LEVEL_DATA_FILE, "Error when writing to file <%s>!", BASE_FILE_NAMES[MSGINFO]);
}

void write_index_image(MessageBase& base)
{
    DataFile& index = base.files[MSGIDX];
    if (!index.seek(0))
        fail_file(LEVEL_DATA_FILE, "Error when positioning file-pointer of file <%s>!",
                  BASE_FILE_NAMES[MSGIDX]);
    std::size_t bytes = static_cast<std::size_t>(base.index_count) * MSGIDX_RECORD_SIZE;
    if (index.write(base.index_image.bytes.data(), bytes) != bytes)
        fail_file(LEVEL_DATA_FILE, "Error when writing to file <%s>!", BASE_FILE_NAMES[MSGIDX]);
}

}  // namespace

void write_back_message_base(MessageBase& base)
{
    write_info_image(base);
    write_index_image(base);
    base.written_back = true;
}

void close_message_base(MessageBase& base)
{
    for (int f = 0; f < BASE_FILE_COUNT; ++f)
        if (!base.files[f].close())
            fail_file(LEVEL_SCRIPT, "Error when closing file <%s>!", BASE_FILE_NAMES[f]);
}

void recover_message_base(MessageBase& base)
{
    base.undo_message();
    if (base.messages_forwarded > 0 && !base.written_back) {
        // Each image as far as it goes: an index written after a counter
        // record that could not be written whole still keeps the base closer
        // in step. The failure already being reported is the one the sysop
        // sees.
        try {
            write_info_image(base);
        } catch (const Failure&) {
        }
        try {
            write_index_image(base);
        } catch (const Failure&) {
        }
    }
}

}  // namespace veldorin
