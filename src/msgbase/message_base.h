// The open message base: its five files, the images of MSGINFO.BBS and
// MSGIDX.BBS held in memory for the run, the headers and addressee records
// read so far, and the undo record of the message in hand. Storage only: what
// is forwarded is the engine's business.
//
// Invariants, from the load on:
// - loaded_index_count <= 9999, so at least one index slot is free for
//   appends; loaded_index_count <= index_count <= 10000.
// - Slots from loaded_index_count on hold messages written during the run;
//   nothing the run wrote is ever scanned.
// - Slot i of index_image corresponds to record i of MSGHDR.BBS and of
//   MSGTOIDX.BBS.
// - Between begin_message() and end_message(), everything the message
//   changed on disk or in the images can be put back by undo_message().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "journal/journal.h"
#include "msgbase/record_store.h"
#include "platform/dos_names.h"
#include "platform/file_system.h"
#include "records/base_records.h"

namespace veldorin {

// What one message's handling changed, so that a failure in its middle can
// put the base back as it was before that message: every message is
// forwarded wholly or not at all.
struct MessageUndo {
    struct Rewrite {
        BaseFile file;
        std::uint64_t offset;
        std::vector<unsigned char> old_bytes;
    };

    bool active = false;
    MsgInfoRecord info_before{};
    int index_count_before = 0;
    std::optional<std::pair<std::size_t, MsgIdxRecord>> slot_before;
    std::array<std::int64_t, BASE_FILE_COUNT> size_before{};  // -1: not appended to
    std::vector<Rewrite> rewrites;
    std::string ascii_path;  // the export file appended to, if any
    std::int64_t ascii_size_before = -1;
};

struct MessageBase {
    // plain_record_access is a test seam: every record is then read from its
    // file when asked for, and the scans remember nothing, so that a run on
    // the plain paths can be compared with one on the kept records.
    MessageBase(FileSystem& file_system, DosNames& names, bool plain_record_access = false)
        : file_system(file_system), names(names), plain_record_access(plain_record_access)
    {
    }

    FileSystem& file_system;
    DosNames& names;
    const bool plain_record_access;
    std::array<std::unique_ptr<File>, BASE_FILE_COUNT> files;
    // The paths the files were opened under.
    std::array<std::string, BASE_FILE_COUNT> paths;

    MsgInfoRecord info_image{};
    IndexImage index_image{};
    int loaded_index_count = 0;
    int index_count = 0;
    // MSGIDX.BBS's bytes as loaded: the whole records and the one or two
    // bytes of a part record behind them, which the image does not hold.
    std::size_t index_bytes_loaded = 0;
    std::array<unsigned char, MSGIDX_RECORD_SIZE> index_trailing{};
    // The headers and addressee records of positions 0 to loaded_index_count - 1.
    // Headers are kept for the messages addressed to listed names (see the
    // engine's selection); addressee records are read only for those, and all
    // of them are kept.
    RecordStore headers{MSGHDR, MSGHDR_RECORD_SIZE, false};
    RecordStore addressees{MSGTOIDX, MSGTOIDX_RECORD_SIZE, true};
    // Text blocks move through this buffer, a run of blocks at a time.
    std::vector<unsigned char> block_buffer;

    // The sizes of the files appended to, once learnt: after the first append
    // to a file its end is known without asking the file system again.
    std::array<std::int64_t, BASE_FILE_COUNT> known_end{-1, -1, -1, -1, -1};
    // Keeps known_end right after bytes were written at `offset`, and marks
    // the file as one the commit must sync.
    void note_written(BaseFile file, std::uint64_t offset, std::size_t count);
    // Base files written in this run, and the export files appended to.
    std::array<bool, BASE_FILE_COUNT> written{};
    std::vector<std::string> appended_files;
    // The sizes of export files as the run knows them (from the journal, then
    // from its own appends), so that an append's undo needs no query.
    std::unordered_map<std::string, std::uint64_t> export_sizes;

    // The run's rollback journal while it protects the run; null when the
    // run goes without one.
    Journal* journal = nullptr;

    // Messages completed (forwarded and disposed of) in this run.
    int messages_forwarded = 0;
    bool written_back = false;
    MessageUndo undo;

    File& file(BaseFile which) { return *files[which]; }
    bool is_open(BaseFile which) const { return files[which] != nullptr && files[which]->is_open(); }

    // Undo keeping around the handling of one message.
    void begin_message();
    void note_append(BaseFile file, std::int64_t size_before);
    void note_rewrite(BaseFile file, std::uint64_t offset, const unsigned char* old_bytes, std::size_t count);
    void note_slot(std::size_t slot);
    void note_ascii_append(const std::string& path, std::int64_t size_before);
    void end_message();
    // Puts back what the message in hand changed, as far as the files let it;
    // what could not be put back is listed. Never throws.
    StepFailures undo_message();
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
// as the files take them, so that the base stays consistent. What could not
// be done is listed (empty: the base is in step). Never throws.
StepFailures recover_message_base(MessageBase& base);
// Closes whatever is still open, results dropped: the failure being reported
// is the one the sysop sees.
void close_quietly(MessageBase& base);

// The text of a failed step: "/home/bbs/MSGHDR.BBS: No space left on device".
std::string step_failure(const MessageBase& base, BaseFile file, const IoResult& result);

}  // namespace veldorin
