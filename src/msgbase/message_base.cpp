// Opening, loading, writing back and closing the message base, and putting it
// right after a failure.
#include "msgbase/message_base.h"

#include "platform/failure.h"

namespace veldorin {

namespace {

[[noreturn]] void fail_base(const MessageBase& base, FileTextFormat format, BaseFile file, const IoResult& result)
{
    fail_file(LEVEL_DATA_FILE, format, BASE_FILE_NAMES[file], step_failure(base, file, result));
}

}  // namespace

std::string step_failure(const MessageBase& base, BaseFile file, const IoResult& result)
{
    return about_file(base.paths[file].empty() ? BASE_FILE_NAMES[file] : base.paths[file], result.reason());
}

void MessageBase::note_written(BaseFile file, std::uint64_t offset, std::size_t count)
{
    auto end = static_cast<std::int64_t>(offset + count);
    if (known_end[file] >= 0 && end > known_end[file])
        known_end[file] = end;
    written[file] = true;
}

void open_message_base(MessageBase& base)
{
    for (int f = 0; f < BASE_FILE_COUNT; ++f) {
        const std::string name = BASE_FILE_NAMES[f];
        base.paths[f] = base.names.board_file_path(name);
        IoResult opened = base.file_system.open(base.paths[f], OpenMode::update, base.files[f]);
        if (!opened.ok())
            fail_file(LEVEL_DATA_FILE, "Can't open file <%s>!", name, why_not_opened(name, base.paths[f], opened));
    }
}

void load_message_base(MessageBase& base)
{
    IoResult info = base.file(MSGINFO).read(bytes_of(base.info_image), MSGINFO_RECORD_SIZE);
    if (info.status() == IoStatus::short_count)
        fail_file(LEVEL_DATA_FILE, "Error when reading from file <%s>!", BASE_FILE_NAMES[MSGINFO],
                  about_file(base.paths[MSGINFO], "is " + std::to_string(info.value()) + " bytes, needs " +
                                                      std::to_string(MSGINFO_RECORD_SIZE)));
    if (!info.ok())
        fail_base(base, "Error when reading from file <%s>!", MSGINFO, info);

    // A partial load would let the appends overwrite live records at the
    // write-back, so a read error is a failure of its own; the end of the
    // file is not.
    unsigned char* index_bytes = bytes_of(base.index_image);
    IoResult index = base.file(MSGIDX).read(index_bytes, sizeof base.index_image);
    if (!index.ok() && index.status() != IoStatus::short_count)
        fail_base(base, "Error when reading from file <%s>!", MSGIDX, index);
    auto bytes = static_cast<std::size_t>(index.value());
    std::size_t records = bytes / MSGIDX_RECORD_SIZE;
    // Bytes of a trailing part record are not part of the image.
    base.index_bytes_loaded = bytes;
    for (std::size_t i = records * MSGIDX_RECORD_SIZE; i < bytes; ++i) {
        base.index_trailing[i - records * MSGIDX_RECORD_SIZE] = index_bytes[i];
        index_bytes[i] = 0;
    }
    if (records == MAX_INDEX_RECORDS)
        fail(LEVEL_DATA_FILE, "Too many messages in QUICKBBS message base!",
             about_file(base.paths[MSGIDX], "holds 10000 or more index records; a base holds at most 9999"));
    base.loaded_index_count = static_cast<int>(records);
    base.index_count = base.loaded_index_count;
    base.headers.reset(records);
    base.addressees.reset(records);
}

namespace {

// The write-back of one image: positioning at the start, then writing it,
// each with a text of its own.
struct ImageWrite {
    IoResult result;
    bool positioned;
};

ImageWrite write_image(MessageBase& base, BaseFile file)
{
    File& data = base.file(file);
    base.written[file] = true;
    IoResult positioned = data.seek(0);
    if (!positioned.ok())
        return {positioned, false};
    if (file == MSGINFO)
        return {data.write(bytes_of(base.info_image), MSGINFO_RECORD_SIZE), true};
    std::size_t count = static_cast<std::size_t>(base.index_count) * MSGIDX_RECORD_SIZE;
    return {data.write(bytes_of(base.index_image), count), true};
}

}  // namespace

void write_back_message_base(MessageBase& base)
{
    for (BaseFile file : {MSGINFO, MSGIDX}) {
        ImageWrite write = write_image(base, file);
        if (!write.positioned)
            fail_base(base, "Error when positioning file-pointer of file <%s>!", file, write.result);
        if (!write.result.ok())
            fail_base(base, "Error when writing to file <%s>!", file, write.result);
    }
    base.written_back = true;
}

void close_message_base(MessageBase& base)
{
    for (int f = 0; f < BASE_FILE_COUNT; ++f) {
        if (base.files[f] == nullptr)
            continue;
        IoResult closed = base.files[f]->close();
        if (!closed.ok())
            fail_file(LEVEL_SCRIPT, "Error when closing file <%s>!", BASE_FILE_NAMES[f],
                      step_failure(base, static_cast<BaseFile>(f), closed));
    }
}

void close_quietly(MessageBase& base)
{
    for (std::unique_ptr<File>& file : base.files)
        if (file != nullptr)
            (void)file->close();
}

StepFailures recover_message_base(MessageBase& base)
{
    StepFailures failures = base.undo_message();
    if (base.messages_forwarded > 0 && !base.written_back) {
        // Each image as far as it goes: an index written after a counter
        // record that could not be written whole still keeps the base closer
        // in step.
        if (!base.is_open(MSGINFO) || !base.is_open(MSGIDX)) {
            failures.push_back("the write-back found a base file closed");
            return failures;
        }
        for (BaseFile file : {MSGINFO, MSGIDX}) {
            ImageWrite write = write_image(base, file);
            if (!write.result.ok())
                failures.push_back(step_failure(base, file, write.result));
        }
    }
    return failures;
}

}  // namespace veldorin
