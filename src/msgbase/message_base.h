// The open message base: its five files, taken by the run's transaction
// (transaction/transaction.h), which holds their handles; the images of
// MSGINFO.BBS and MSGIDX.BBS held in memory for the run, the headers and
// addressee records read so far, and what the message in hand changed of
// the images. Storage only: what is forwarded is the forwarder's business.
// Every change of a file is a change set handed to the transaction, which
// journals what it overwrites first, and takes the files' part of a
// message back at its savepoint.
//
// Invariants, from the load on:
// - loaded_count() <= 9999, so at least one index slot is free for appends;
//   loaded_count() <= index_count() <= 10000.
// - Slots from loaded_count() on hold messages written during the run;
//   nothing the run wrote is ever scanned.
// - Slot i of the index image corresponds to record i of MSGHDR.BBS and of
//   MSGTOIDX.BBS.
// - Between begin_message() and end_message(), everything the message
//   changed on disk or in the images can be put back by undo_message().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/record_store.h"
#include "platform/dos_names.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "records/base_records.h"
#include "transaction/transaction.h"

namespace veldorin {

class RunTransaction;

// A message's text up to its first NUL, as the ways of forwarding write it.
// A text of a few thousand blocks at most is read once and held; a longer
// one (the base allows 16 MiB) is never held whole: it is read through once
// where a held one would be read, and then again, a run of blocks at a
// time, by each way that writes it.
struct MessageText {
    std::string held;       // the text, unless streamed
    bool streamed = false;  // read again from its blocks by each way
    std::uint16_t start_block = 0;
    std::uint16_t block_count = 0;
    std::size_t size = 0;  // its length in bytes, held or not

    MessageText() = default;
    explicit MessageText(std::string text) : held(std::move(text)), size(held.size()) {}
};

// The longest text that is held: a longer one is streamed.
inline constexpr std::size_t HELD_TEXT_LIMIT = 1u << 20;

class MessageBase {
public:
    // plain_record_access is a test seam: every record is then read from its
    // file when asked for, and the scans remember nothing, so that a run on
    // the plain paths can be compared with one on the kept records.
    MessageBase(Transaction& transaction, DosNames& names, bool plain_record_access = false);
    MessageBase(const MessageBase&) = delete;
    MessageBase& operator=(const MessageBase&) = delete;

    // The fixed sequence of a run; each ends the run (throws Error) with
    // the text of the step that failed.
    // Opens the five files in their fixed order, taken by the transaction
    // as files 0 to 4 (their BaseFile numbers).
    void open();
    // Loads MSGINFO.BBS and MSGIDX.BBS whole.
    void load();
    // Closes the five files in their order.
    void close();
    // Closes whatever is still open, results dropped: the failure being
    // reported is the one the sysop sees.
    void close_quietly() noexcept;

    FileSystem& file_system() const noexcept { return transaction_.file_system(); }
    Transaction& transaction() const noexcept { return transaction_; }
    bool plain_record_access() const noexcept { return plain_record_access_; }
    // The path a file was opened under (its DOS name before the open).
    const std::string& path(BaseFile which) const noexcept { return paths_[which]; }
    // Whether the five files were opened: their transaction ids are then
    // their BaseFile numbers.
    bool opened() const noexcept { return opened_; }
    // The transaction's id of a base file.
    static FileId id(BaseFile which) noexcept { return static_cast<FileId>(which); }

    // The images as the run has them now.
    int loaded_count() const noexcept { return loaded_index_count_; }
    int index_count() const noexcept { return index_count_; }
    const MsgIdxRecord& index_record(std::size_t slot) const noexcept { return index_image_[slot]; }
    const MsgInfoRecord& info() const noexcept { return info_image_; }
    // MSGIDX.BBS's bytes as loaded, a trailing part record included.
    std::vector<unsigned char> index_bytes_as_loaded() const;

    // Records of loaded messages, from the kept records where they are held.
    [[nodiscard]] IoResult read_header(std::size_t position, MsgHdrRecord& header);
    [[nodiscard]] IoResult read_addressee(std::size_t position, MsgToIdxRecord& record);
    // The header just read at this position is wanted again in this run.
    void keep_header(std::size_t position) { headers_.keep(position); }

    // Reads block_count blocks from start_block on. `text` receives the
    // message's text up to its first NUL (all that its readers use); the
    // result is the sum of the blocks' length bytes.
    std::uint32_t read_text(std::uint16_t start_block, std::uint16_t block_count, std::string& text);
    // Reads a message's text as read_text() does, every block of it, and
    // holds it when it is short (see MessageText).
    void read_message_text(std::uint16_t start_block, std::uint16_t block_count, MessageText& text);
    // Hands the text to `piece` in order: a held one whole, a streamed one
    // read again a block at a time.
    void for_each_text_piece(const MessageText& text, const std::function<void(std::string_view)>& piece);
    // Whether those blocks lie within MSGTXT.BBS as it was when first asked
    // (a run only ever adds to it), so that reading them can fail only by a
    // fault of the disk. False when the size cannot be had.
    bool text_within_file(std::uint16_t start_block, std::uint16_t block_count);

    // The text of a failed step: "/home/bbs/MSGHDR.BBS: No space left on device".
    std::string step_failure(BaseFile which, const IoResult& result) const;

private:
    // What one message's handling changed of the images, so that a failure
    // in its middle can put them back as they were before that message
    // (the transaction's savepoint puts back the files): every message is
    // forwarded wholly or not at all.
    struct MessageUndo {
        bool active = false;
        MsgInfoRecord info_before{};
        int index_count_before = 0;
        std::optional<std::pair<std::size_t, MsgIdxRecord>> slot_before;
    };

    // The changes, made only by the run's transaction.
    friend class RunTransaction;

    // Takes the next message number for a new message: one above the higher
    // of high_msg and the highest live number loaded, which high_msg then
    // becomes; raises the counters of `board`. Ends the run early when the
    // index or the numbers are used up.
    std::int16_t take_message_number(int board);
    // The loaded message at `position` leaves the index: its slot reads -1
    // and its board's counters go down.
    void remove_from_index(std::size_t position);
    // Appends text blocks, header, addressee record and index slot. Every
    // header field but start_block and block_count is filled, which are set
    // here, as are sound length bytes. The text is `prefix` followed by
    // `body`, never joined in memory.
    void append_message(MsgHdrRecord& header, std::string_view prefix, const MessageText& body);
    // Rewrites a loaded record of MSGHDR.BBS or MSGTOIDX.BBS in place;
    // `old_record` is what it holds now, when known.
    [[nodiscard]] ChangeResult rewrite_record(BaseFile which, std::size_t position, const unsigned char* record,
                                              const unsigned char* old_record);
    // Writes both images back: MSGINFO.BBS, then index_count() records of
    // MSGIDX.BBS.
    void write_back();
    // The same after a failure: each image as far as the files take it,
    // what could not be written listed.
    StepFailures write_back_as_far_as_possible() noexcept;

    // Undo keeping of the images around the handling of one message.
    void begin_message();
    void end_message() noexcept { undo_.active = false; }
    // Puts the images back as they were before the message in hand; what
    // the transaction's savepoint put back of the files is forgotten of
    // the records held.
    void undo_message(const SavepointRollback& files) noexcept;

    // Keeps known_end right after bytes were written at `offset`.
    void note_written(BaseFile which, std::uint64_t offset, std::size_t count);
    std::uint64_t end_of(BaseFile which);
    void check_in_step();
    // The steps of append_message().
    std::uint16_t place_text(std::size_t text_size);
    std::uint16_t write_text(std::uint16_t first_block, std::string_view prefix, const MessageText& body,
                             std::optional<Change>& tail);
    void append_records(const MsgHdrRecord& header, const std::optional<Change>& text_tail);
    void append_record(BaseFile which, std::uint64_t end, const unsigned char* bytes, std::size_t count);
    [[noreturn]] void fail_step(FileTextFormat format, BaseFile which, const IoResult& result) const;
    // Ends the run with the text of a change that failed on a base file.
    [[noreturn]] void fail_change(const ChangeResult& failed) const;
    ChangeResult write_image(BaseFile which);
    // Writes what the transaction gathered of the new messages.
    [[nodiscard]] ChangeResult flush_appends();
    // How much of the new messages is gathered before it is written: the
    // text's bytes (written alone when full, which leaves no record leading
    // to unwritten blocks), each record file's bytes (never full: the three
    // go out together once this many headers are gathered, or at the end).
    static constexpr std::size_t TEXT_GATHER_LIMIT = 1024 * 1024;
    static constexpr std::size_t RECORD_GATHER_LIMIT = 1024 * 1024;
    static constexpr std::size_t HEADERS_PER_FLUSH = 4096;
    static_assert(HEADERS_PER_FLUSH * MSGHDR_RECORD_SIZE < RECORD_GATHER_LIMIT);

    Transaction& transaction_;
    DosNames& names_;
    const bool plain_record_access_;
    bool opened_ = false;
    std::array<std::string, BASE_FILE_COUNT> paths_;

    MsgInfoRecord info_image_{};
    IndexImage index_image_{};
    int loaded_index_count_ = 0;
    int index_count_ = 0;
    // The highest live number of the index as loaded, 0 when none is live:
    // new messages are numbered above it as well as above high_msg.
    std::int16_t highest_loaded_number_ = 0;
    // MSGIDX.BBS's bytes as loaded: the whole records and the one or two
    // bytes of a part record behind them, which the image does not hold.
    std::size_t index_bytes_loaded_ = 0;
    std::array<unsigned char, MSGIDX_RECORD_SIZE> index_trailing_{};
    // The headers and addressee records of positions 0 to loaded_count() - 1.
    // Headers are kept for the messages addressed to listed names (see the
    // engine's selection); addressee records are read only for those, and all
    // of them are kept.
    RecordStore headers_;
    RecordStore addressees_;
    // Blocks moved per transfer: a few, so that a long text costs few system
    // calls while memory stays small.
    static constexpr std::size_t BLOCKS_PER_TRANSFER = 64;
    // Text blocks move through this buffer, a run of blocks at a time.
    std::vector<unsigned char> block_buffer_;
    // A streamed text is read again through this one, while its copy is
    // written through the other.
    std::vector<unsigned char> text_buffer_;
    // Reads each block of a text, a run of blocks at a time through
    // `buffer`, and hands it to `block`; stops early when that says so.
    void read_blocks(std::uint16_t start_block, std::uint16_t block_count, std::vector<unsigned char>& buffer,
                     const std::function<bool(const unsigned char*)>& block);
    // The sizes of the files appended to, once learnt: after the first append
    // to a file its end is known without asking the file system again.
    std::array<std::int64_t, BASE_FILE_COUNT> known_end_{-1, -1, -1, -1, -1};
    // How the records are read: through the transaction's handles.
    RecordStore::ReadAt read_headers_;
    RecordStore::ReadAt read_addressees_;
    // MSGTXT.BBS's size when text_within_file() first asked; -1 before.
    std::int64_t text_size_seen_ = -1;
    MessageUndo undo_;
};

}  // namespace veldorin
