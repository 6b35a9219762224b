// The open message base: its five files, the images of MSGINFO.BBS and MSGIDX.BBS, and the undo journal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/record_store.h"
#include "msgbase/records.h"
#include "run/data_file.h"

namespace veldorin {

enum BaseFile : int { MSGINFO = 0, MSGIDX, MSGHDR, MSGTOIDX, MSGTXT, BASE_FILE_COUNT };

// The DOS names, which every text about a base file uses.
extern const char* const BASE_FILE_NAMES[BASE_FILE_COUNT];

// What one message's handling changed, so that a failure in its middle can
// put the base back as it was before that message: every message is forwarded
// wholly or not at all.
struct MessageJournal {
    struct Rewrite {
        BaseFile file;
        std::uint64_t offset;
        std::vector<unsigned char> old_bytes;
    };

    bool active = false;
    MsgInfoRecord info_before;
    int index_count_before = 0;
    std::optional<std::pair<std::size_t, std::array<unsigned char, MSGIDX_RECORD_SIZE>>> slot_before;
    std::array<std::int64_t, BASE_FILE_COUNT> size_before{};  // -1: not appended to
    std::vector<Rewrite> rewrites;
    std::string ascii_path;          // the export file appended to, if any
    std::int64_t ascii_size_before = -1;
};

struct MessageBase {
    std::array<DataFile, BASE_FILE_COUNT> files;
    MsgInfoRecord info_image;
    IndexImage index_image;
    int loaded_index_count = 0;
    int index_count = 0;
    // The headers and addressee records of positions 0 to loaded_index_count - 1.
    RecordStore headers{MSGHDR, MSGHDR_RECORD_SIZE};
    RecordStore addressees{MSGTOIDX, MSGTOIDX_RECORD_SIZE};
    // Text blocks move through this buffer, a run of blocks at a time.
    std::vector<unsigned char> block_buffer;

    // The sizes of the files appended to, once learnt: after the first append
    // to a file its end is known without asking the file system again.
    std::array<std::int64_t, BASE_FILE_COUNT> known_end{-1, -1, -1, -1, -1};
    // Keeps known_end right after bytes were written at `offset`.
    void note_written(BaseFile file, std::uint64_t offset, std::size_t count);

    // Messages completed (forwarded and disposed of) in this run.
    int messages_forwarded = 0;
    bool written_back = false;
    MessageJournal journal;

    // Journal keeping around the handling of one message.
    void begin_message();
    void note_append(BaseFile file, std::int64_t size_before);
    void note_rewrite(BaseFile file, std::uint64_t offset, const unsigned char* old_bytes,
                      std::size_t count);
    void note_slot(std::size_t slot);
    void note_ascii_append(const std::string& path, std::int64_t size_before);
    void end_message();
    // Puts back what the message in hand changed; best effort, never throws.
    void undo_message();
};

// Opens the five files in their fixed order.
void open_message_base(MessageBase& base);
// Loads MSGINFO.BBS and MSGIDX.BBS whole.
void load_message_base(MessageBase& base);
// Writes info_image and then index_count index records back.
void write_back_message_base(MessageBase& base);
// Closes the five files in their order.
void close_message_base(MessageBase& base);
// After a failure: the message in hand is undone and, when messages were
// completed but the write-back has not, both images are written back as far
// as the files take them, so that the base stays consistent. Never throws.
void recover_message_base(MessageBase& base);

}  // namespace veldorin
