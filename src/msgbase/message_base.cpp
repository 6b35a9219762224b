// Opening, loading, writing back and closing the message base, and the
// images' numbers and counters.
#include "msgbase/message_base.h"

#include "platform/failure.h"
#include "platform/format.h"

namespace veldorin {

MessageBase::MessageBase(FileSystem& file_system, DosNames& names, bool plain_record_access)
    : file_system_(file_system),
      names_(names),
      plain_record_access_(plain_record_access),
      headers_(MSGHDR_RECORD_SIZE, false, plain_record_access),
      addressees_(MSGTOIDX_RECORD_SIZE, true, plain_record_access)
{
    for (int f = 0; f < BASE_FILE_COUNT; ++f)
        paths_[f] = BASE_FILE_NAMES[f];
}

void MessageBase::fail_step(FileTextFormat format, BaseFile which, const IoResult& result) const
{
    fail_file(LEVEL_DATA_FILE, format, BASE_FILE_NAMES[which], step_failure(which, result));
}

std::string MessageBase::step_failure(BaseFile which, const IoResult& result) const
{
    return about_file(paths_[which], result.reason());
}

void MessageBase::note_written(BaseFile which, std::uint64_t offset, std::size_t count)
{
    auto end = static_cast<std::int64_t>(offset + count);
    if (known_end_[which] >= 0 && end > known_end_[which])
        known_end_[which] = end;
    written_[which] = true;
}

void MessageBase::open()
{
    for (int f = 0; f < BASE_FILE_COUNT; ++f) {
        const std::string name = BASE_FILE_NAMES[f];
        paths_[f] = names_.board_file_path(name);
        IoResult opened = file_system_.open(paths_[f], OpenMode::update, files_[f]);
        if (!opened.ok())
            fail_file(LEVEL_DATA_FILE, "Can't open file <%s>!", name, why_not_opened(name, paths_[f], opened));
    }
}

void MessageBase::load()
{
    IoResult info = file(MSGINFO).read(bytes_of(info_image_), MSGINFO_RECORD_SIZE);
    if (info.status() == IoStatus::short_count)
        fail_file(LEVEL_DATA_FILE, "Error when reading from file <%s>!", BASE_FILE_NAMES[MSGINFO],
                  about_file(paths_[MSGINFO], "is " + count_of(info.value(), "byte", "bytes") + ", needs " +
                                                  std::to_string(MSGINFO_RECORD_SIZE)));
    if (!info.ok())
        fail_step("Error when reading from file <%s>!", MSGINFO, info);

    // A partial load would let the appends overwrite live records at the
    // write-back, so a read error is a failure of its own; the end of the
    // file is not.
    unsigned char* index_bytes = bytes_of(index_image_);
    IoResult index = file(MSGIDX).read(index_bytes, sizeof index_image_);
    if (!index.ok() && index.status() != IoStatus::short_count)
        fail_step("Error when reading from file <%s>!", MSGIDX, index);
    auto bytes = static_cast<std::size_t>(index.value());
    std::size_t records = bytes / MSGIDX_RECORD_SIZE;
    // Bytes of a trailing part record are not part of the image.
    index_bytes_loaded_ = bytes;
    for (std::size_t i = records * MSGIDX_RECORD_SIZE; i < bytes; ++i) {
        index_trailing_[i - records * MSGIDX_RECORD_SIZE] = index_bytes[i];
        index_bytes[i] = 0;
    }
    if (records == MAX_INDEX_RECORDS)
        fail(LEVEL_DATA_FILE, "Too many messages in QUICKBBS message base!",
             about_file(paths_[MSGIDX], "holds 10000 or more index records; a base holds at most 9999"));
    loaded_index_count_ = static_cast<int>(records);
    index_count_ = loaded_index_count_;
    headers_.reset(records);
    addressees_.reset(records);
}

std::vector<unsigned char> MessageBase::index_bytes_as_loaded() const
{
    const unsigned char* image = bytes_of(index_image_);
    std::vector<unsigned char> bytes(image, image + index_bytes_loaded_);
    const std::size_t whole = static_cast<std::size_t>(loaded_index_count_) * MSGIDX_RECORD_SIZE;
    for (std::size_t i = whole; i < index_bytes_loaded_; ++i)
        bytes[i] = index_trailing_[i - whole];
    return bytes;
}

IoResult MessageBase::read_header(std::size_t position, MsgHdrRecord& header)
{
    return headers_.read(file(MSGHDR), position, bytes_of(header));
}

IoResult MessageBase::read_addressee(std::size_t position, MsgToIdxRecord& record)
{
    return addressees_.read(file(MSGTOIDX), position, bytes_of(record));
}

IoResult MessageBase::rewrite_record(BaseFile which, std::size_t position, const unsigned char* record)
{
    RecordStore& store = which == MSGHDR ? headers_ : addressees_;
    IoResult written = store.write(file(which), position, record);
    note_written(which, static_cast<std::uint64_t>(position) * BASE_RECORD_SIZES[which], BASE_RECORD_SIZES[which]);
    return written;
}

IoResult MessageBase::addressee_file_size()
{
    return file(MSGTOIDX).seek_end();
}

std::int16_t MessageBase::take_message_number(int board)
{
    // A number past 32767 would wrap to a negative one, which marks a dead
    // index record: the message would be lost, so the run ends instead.
    std::int16_t high = info_image_.high_msg;
    if (index_count_ >= static_cast<int>(MAX_INDEX_RECORDS) || high < 0 || high == INT16_MAX)
        fail(LEVEL_DATA_FILE,
             "An early program termination happened because of QUICKBBS-message-base getting too big!",
             index_count_ >= static_cast<int>(MAX_INDEX_RECORDS)
                 ? about_file(paths_[MSGIDX], "holds 10000 index records, and no message can be added")
                 : about_file(paths_[MSGINFO], "high_msg is " + std::to_string(high) +
                                                   ", and no message number is left"));
    auto number = static_cast<std::int16_t>(high + 1);
    info_image_.high_msg = number;
    info_image_.count_message(board, +1);
    return number;
}

void MessageBase::remove_from_index(std::size_t position)
{
    if (undo_.active && !undo_.slot_before)
        undo_.slot_before.emplace(position, index_image_[position]);
    index_image_[position].mark_deleted();
    info_image_.count_message(index_image_[position].board, -1);
}

// The write-back of one image: positioning at the start, then writing it,
// each with a text of its own.
struct MessageBase::ImageWrite {
    IoResult result;
    bool positioned;
};

MessageBase::ImageWrite MessageBase::write_image(BaseFile which)
{
    File& data = file(which);
    written_[which] = true;
    IoResult positioned = data.seek(0);
    if (!positioned.ok())
        return {positioned, false};
    if (which == MSGINFO)
        return {data.write(bytes_of(info_image_), MSGINFO_RECORD_SIZE), true};
    std::size_t count = static_cast<std::size_t>(index_count_) * MSGIDX_RECORD_SIZE;
    return {data.write(bytes_of(index_image_), count), true};
}

void MessageBase::write_back()
{
    for (BaseFile which : {MSGINFO, MSGIDX}) {
        ImageWrite write = write_image(which);
        if (!write.positioned)
            fail_step("Error when positioning file-pointer of file <%s>!", which, write.result);
        if (!write.result.ok())
            fail_step("Error when writing to file <%s>!", which, write.result);
    }
}

StepFailures MessageBase::write_back_as_far_as_possible() noexcept
{
    StepFailures failures;
    // Each image as far as it goes: an index written after a counter record
    // that could not be written whole still keeps the base closer in step.
    if (!is_open(MSGINFO) || !is_open(MSGIDX)) {
        failures.push_back("the write-back found a base file closed");
        return failures;
    }
    for (BaseFile which : {MSGINFO, MSGIDX}) {
        ImageWrite write = write_image(which);
        if (!write.result.ok())
            failures.push_back(step_failure(which, write.result));
    }
    return failures;
}

void MessageBase::close()
{
    for (int f = 0; f < BASE_FILE_COUNT; ++f) {
        if (files_[f] == nullptr)
            continue;
        IoResult closed = files_[f]->close();
        if (!closed.ok())
            fail_file(LEVEL_SCRIPT, "Error when closing file <%s>!", BASE_FILE_NAMES[f],
                      step_failure(static_cast<BaseFile>(f), closed));
    }
}

void MessageBase::close_quietly() noexcept
{
    for (std::unique_ptr<File>& file : files_)
        if (file != nullptr)
            (void)file->close();
}

}  // namespace veldorin
