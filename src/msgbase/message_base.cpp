// Opening, loading, writing back and closing the message base, and the
// images' numbers and counters.
#include "msgbase/message_base.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/format.h"

namespace veldorin {

MessageBase::MessageBase(Transaction& transaction, DosNames& names, bool plain_record_access)
    : transaction_(transaction),
      names_(names),
      plain_record_access_(plain_record_access),
      headers_(MSGHDR_RECORD_SIZE, false, plain_record_access),
      addressees_(MSGTOIDX_RECORD_SIZE, true, plain_record_access),
      read_headers_([this](std::uint64_t offset, void* buffer, std::size_t count) {
          return transaction_.read_at(id(MSGHDR), offset, buffer, count);
      }),
      read_addressees_([this](std::uint64_t offset, void* buffer, std::size_t count) {
          return transaction_.read_at(id(MSGTOIDX), offset, buffer, count);
      })
{
    for (int f = 0; f < BASE_FILE_COUNT; ++f)
        paths_[f] = BASE_FILE_NAMES[f];
}

void MessageBase::fail_step(FileTextFormat format, BaseFile which, const IoResult& result) const
{
    fail_file(ErrorKind::file, format, BASE_FILE_NAMES[which], step_failure(which, result), result.error());
}

std::string MessageBase::step_failure(BaseFile which, const IoResult& result) const
{
    return about_file(paths_[which], result.reason());
}

void MessageBase::fail_change(const ChangeResult& failed) const
{
    if (failed.file() == JOURNAL_ID)
        fail_file(ErrorKind::file, "Error when writing to file <%s>!", JOURNAL_FILE_NAME,
                  about_file(transaction_.journal_path(), failed.reason()));
    const auto which = static_cast<BaseFile>(failed.file());
    switch (failed.step()) {
    case Step::read:
        fail_step("Error when reading file <%s>!", which, failed.io());
    case Step::size:
        fail_step("Error when positioning file-pointer of file <%s>!", which, failed.io());
    default:
        fail_step("Error when writing to file <%s>!", which, failed.io());
    }
}

void MessageBase::note_written(BaseFile which, std::uint64_t offset, std::size_t count)
{
    auto end = static_cast<std::int64_t>(offset + count);
    if (known_end_[which] >= 0 && end > known_end_[which])
        known_end_[which] = end;
}

void MessageBase::open()
{
    for (int f = 0; f < BASE_FILE_COUNT; ++f) {
        const std::string name = BASE_FILE_NAMES[f];
        paths_[f] = names_.board_file_path(name);
        FileSpec spec;
        spec.path = paths_[f];
        spec.journal_name = paths_[f];
        spec.role = static_cast<FileRole>(f);
        // New messages' blocks and records are gathered and go out in large
        // pieces, the three record files' one right after the other.
        if (f == MSGTXT)
            spec.gather_limit = TEXT_GATHER_LIMIT;
        else if (f != MSGINFO)
            spec.gather_limit = RECORD_GATHER_LIMIT;
        FileId opened_as = 0;
        ChangeResult opened = transaction_.open(spec, opened_as);
        if (!opened.ok())
            fail_file(ErrorKind::file, "Can't open file <%s>!", name, why_not_opened(name, paths_[f], opened.io()));
        if (opened_as != id(static_cast<BaseFile>(f)))
            throw TransactionMisuse("message base: the base files are not the transaction's first");
    }
    opened_ = true;
}

void MessageBase::load()
{
    IoResult info = transaction_.read(id(MSGINFO), bytes_of(info_image_), MSGINFO_RECORD_SIZE);
    if (info.status() == IoStatus::short_count)
        fail_file(ErrorKind::file, "Error when reading from file <%s>!", BASE_FILE_NAMES[MSGINFO],
                  about_file(paths_[MSGINFO], "is " + count_of(info.value(), "byte", "bytes") + ", needs " +
                                                  std::to_string(MSGINFO_RECORD_SIZE)));
    if (!info.ok())
        fail_step("Error when reading from file <%s>!", MSGINFO, info);

    // A partial load would let the appends overwrite live records at the
    // write-back, so a read error is a failure of its own; the end of the
    // file is not.
    unsigned char* index_bytes = bytes_of(index_image_);
    IoResult index = transaction_.read(id(MSGIDX), index_bytes, sizeof index_image_);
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
        fail(ErrorKind::file, "Too many messages in QUICKBBS message base!",
             about_file(paths_[MSGIDX], "holds 10000 or more index records; a base holds at most 9999"));
    loaded_index_count_ = static_cast<int>(records);
    index_count_ = loaded_index_count_;
    highest_loaded_number_ = count_live(index_bytes, records).highest;
    headers_.reset(records);
    addressees_.reset(records);
}

// The whole records come from the image as it is now, so the result matches the file only while no
// loaded slot has been changed.
std::vector<unsigned char> MessageBase::index_bytes_as_loaded() const
{
    const unsigned char* image = bytes_of(index_image_);
    std::vector<unsigned char> bytes(image, image + index_bytes_loaded_);
    const std::size_t whole = static_cast<std::size_t>(loaded_index_count_) * MSGIDX_RECORD_SIZE;
    // The image holds zeros or an appended record where the part record stood, so its bytes are
    // put back from index_trailing_.
    for (std::size_t i = whole; i < index_bytes_loaded_; ++i)
        bytes[i] = index_trailing_[i - whole];
    return bytes;
}

IoResult MessageBase::read_header(std::size_t position, MsgHdrRecord& header)
{
    return headers_.read(read_headers_, position, bytes_of(header));
}

IoResult MessageBase::read_addressee(std::size_t position, MsgToIdxRecord& record)
{
    return addressees_.read(read_addressees_, position, bytes_of(record));
}

ChangeResult MessageBase::rewrite_record(BaseFile which, std::size_t position, const unsigned char* record,
                                         const unsigned char* old_record)
{
    RecordStore& store = which == MSGHDR ? headers_ : addressees_;
    const std::size_t size = BASE_RECORD_SIZES[which];
    const std::uint64_t offset = static_cast<std::uint64_t>(position) * size;
    ChangeResult written = transaction_.apply(
        Change::write_at(id(which), offset, {record, size},
                         old_record != nullptr ? std::span<const unsigned char>(old_record, size)
                                               : std::span<const unsigned char>()));
    store.written(position, record, written.ok());
    note_written(which, offset, size);
    return written;
}

std::int16_t MessageBase::take_message_number(int board)
{
    // The next number lies above every live one, whatever high_msg says: a
    // MSGINFO.BBS restored from a backup or left behind by another program
    // may lag behind the index, and a number given twice makes two messages
    // of one number. A number past 32767 would wrap to a negative one, which
    // marks a dead index record: the message would be lost, so the run ends
    // instead.
    const std::int16_t high = info_image_.high_msg;
    const std::int16_t above = std::max(high, highest_loaded_number_);
    if (index_count_ >= static_cast<int>(MAX_INDEX_RECORDS) || above < 0 || above == INT16_MAX)
        fail(ErrorKind::file,
             "An early program termination happened because of QUICKBBS-message-base getting too big!",
             index_count_ >= static_cast<int>(MAX_INDEX_RECORDS)
                 ? about_file(paths_[MSGIDX], "holds 10000 index records, and no message can be added")
             : above == high
                 ? about_file(paths_[MSGINFO], "high_msg is " + std::to_string(high) + ", and no message number is left")
                 : about_file(paths_[MSGIDX], "holds message number " + std::to_string(above) + " (high_msg is " +
                                                  std::to_string(high) + "), and no message number is left"));
    auto number = static_cast<std::int16_t>(above + 1);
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

// The write-back of one image, from the start of its file.
ChangeResult MessageBase::write_image(BaseFile which)
{
    if (which == MSGINFO)
        return transaction_.apply(Change::write_at(id(MSGINFO), 0, {bytes_of(info_image_), MSGINFO_RECORD_SIZE}));
    std::size_t count = static_cast<std::size_t>(index_count_) * MSGIDX_RECORD_SIZE;
    return transaction_.apply(Change::write_at(id(MSGIDX), 0, {bytes_of(index_image_), count}));
}

// The text first, so that no record ever leads to blocks not yet written;
// then the header, addressee and index records, one right after the other,
// so that other programs, which read the base without its lock, find the
// three files holding as many records as each other outside those calls.
// The largest goes first: the files differ only while the smaller two are
// written. Last the originals' marks, so that no message is marked as
// forwarded or deleted before what was written for it is there.
ChangeResult MessageBase::flush_appends()
{
    for (BaseFile which : {MSGTXT, MSGHDR, MSGTOIDX, MSGIDX}) {
        ChangeResult flushed = transaction_.flush_appends(id(which));
        if (!flushed.ok())
            return flushed;
    }
    for (BaseFile which : {MSGHDR, MSGTOIDX, MSGIDX}) {
        ChangeResult flushed = transaction_.flush(id(which));
        if (!flushed.ok())
            return flushed;
    }
    return ChangeResult::done();
}

void MessageBase::write_back()
{
    if (ChangeResult flushed = flush_appends(); !flushed.ok())
        fail_change(flushed);
    for (BaseFile which : {MSGINFO, MSGIDX}) {
        ChangeResult written = write_image(which);
        if (!written.ok())
            fail_change(written);
    }
}

StepFailures MessageBase::write_back_as_far_as_possible() noexcept
{
    StepFailures failures;
    if (ChangeResult flushed = flush_appends(); !flushed.ok()) {
        // Without the completed messages' records the images would lead to
        // nothing: the journal has to take the run back.
        failures.push_back(flushed.file() == JOURNAL_ID
                               ? about_file(transaction_.journal_path(), flushed.reason())
                               : step_failure(static_cast<BaseFile>(flushed.file()), flushed.io()));
        return failures;
    }
    // Each image as far as it goes: an index written after a counter record
    // that could not be written whole still keeps the base closer in step.
    for (BaseFile which : {MSGINFO, MSGIDX}) {
        ChangeResult written = write_image(which);
        if (!written.ok())
            failures.push_back(written.file() == JOURNAL_ID
                                   ? about_file(transaction_.journal_path(), written.reason())
                                   : step_failure(which, written.io()));
    }
    return failures;
}

void MessageBase::close()
{
    for (const ChangeResult& closed : transaction_.close()) {
        if (closed.file() >= BASE_FILE_COUNT)
            continue;
        const auto which = static_cast<BaseFile>(closed.file());
        fail_file(ErrorKind::closing, "Error when closing file <%s>!", BASE_FILE_NAMES[which],
                  step_failure(which, closed.io()));
    }
}

void MessageBase::close_quietly() noexcept
{
    transaction_.close_quietly();
}

}  // namespace veldorin
