// The five files of the message base as read, byte for byte, and their
// MSGINFO.BBS record decoded: the picture that the inspector lists and
// checks and the repair plans from. An image is never written back; a plan
// changes it only to see the base as its changes will leave it.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "baseview/board_file.h"
#include "platform/file_system.h"
#include "records/base_records.h"
#include "records/export_queue.h"

namespace veldorin {

// An export queue beside the base (NETMAIL.BBS, ECHOMAIL.BBS): a
// convenience of the tosser's, so one that is missing or cannot be read
// leaves the base usable, and is only told about.
struct QueueFile {
    bool present = false;
    std::string name;   // its entry in the directory
    std::string error;  // why it could not be read; "" when it was
    BoardFile file;

    bool readable() const noexcept { return present && error.empty(); }
};

// MSGINFO.BBS holds its one record whole; the other files may be of any size.
struct BaseImage {
    BoardFile info_file, index_file, header_file, to_index_file, text_file;
    MsgInfoRecord info;
    std::array<QueueFile, EXPORT_QUEUE_COUNT> queues;

    // The file of a base file's number.
    BoardFile& file(BaseFile which) noexcept;
    const BoardFile& file(BaseFile which) const noexcept { return const_cast<BaseImage&>(*this).file(which); }

    std::size_t index_records() const noexcept { return index_file.whole_records(MSGIDX_RECORD_SIZE); }
    std::size_t header_records() const noexcept { return header_file.whole_records(MSGHDR_RECORD_SIZE); }
    std::size_t to_index_records() const noexcept { return to_index_file.whole_records(MSGTOIDX_RECORD_SIZE); }
    std::size_t text_blocks() const noexcept { return text_file.whole_records(MSGTXT_BLOCK_SIZE); }
    // Message positions with an index record or a header, whichever are more.
    std::size_t positions() const noexcept;
    // The live records of every whole record of MSGIDX.BBS, counted as
    // MSGINFO.BBS counts them, whatever the other files hold: the check
    // compares its counters with this count, and the repair sets them to it.
    LiveCount live_count() const noexcept;
};

// Reads MSGINFO.BBS, MSGIDX.BBS, MSGHDR.BBS, MSGTOIDX.BBS and MSGTXT.BBS in
// that order from `directory` ("" is the current one); the first that cannot
// be used is the one reported. Throws an Error of kind file. Then the export queues,
// which never throw.
//
// A queue is opened as the file it is (a symbolic link in its place is not
// followed, as veldorin does not follow it), and one far larger than any
// base's queue is not read.
//
// With `hold_text` false MSGTXT.BBS is read through as the others are (a
// read error is the same error) but only its size is kept: for a reader that
// shows no text, which then costs no memory for it.
BaseImage read_base_image(FileSystem& files, const std::string& directory, bool hold_text = true);

// Decodes MSGINFO.BBS's record into base.info again, after info_file changed.
// Throws an Error of kind file when the file no longer holds the record.
void decode_info(BaseImage& base);

}  // namespace veldorin
