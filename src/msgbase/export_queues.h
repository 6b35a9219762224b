// The export queues kept in step with what a run writes and deletes, as the
// board software and the message editors keep them: a message the run leaves
// in the base with the unsent-netmail bit joins NETMAIL.BBS, one with the
// unsent-echomail bit ECHOMAIL.BBS; an original the run deletes leaves both.
//
// The queues are a convenience for the tosser, never the mail itself: the
// messages are in the base whatever becomes of a queue, and a full scan finds
// them. So a queue that cannot be read or written costs one line for the
// sysop and nothing else, and a queue is only written when its entries
// change.
//
// Invariants:
// - A queue is read once, before the journal is written, so that the journal
//   holds its whole old content (or that it did not exist), and is taken by
//   the run's transaction to be rewritten (or made) through it.
// - Entries noted for the message in hand count only once that message is
//   settled as completed; a message undone leaves no trace here.
// - An entry is added at the end and only once; an odd trailing byte stays
//   at the end; a queue left with nothing in it stays, empty, as in every
//   program here, so that a rollback always puts it back as it was.
// - A queue is written in a savepoint of its own: one that cannot be
//   written whole goes back to what it held.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos_names.h"
#include "records/export_queue.h"
#include "transaction/transaction.h"

namespace veldorin {

class ExportQueues {
public:
    ExportQueues(Transaction& transaction, DosNames& names, Console& notices);

    // Finds and reads both queues, and has the transaction (idle) take
    // each: one that is there to be rewritten, one that is not to be made.
    // A new queue takes the case of `header_path`, MSGHDR.BBS's name on
    // disk (netmail.bbs beside msghdr.bbs).
    void load(const std::string& header_path);
    // Hands each queue's whole content to the journal's first batch. A
    // queue the journal cannot take is left as it is.
    void protect();

    // The message in hand wrote a header at `position` with `attributes`.
    void note_written(std::size_t position, std::uint8_t attributes);
    // The message in hand deleted the original at `position`.
    void note_deleted(std::size_t position);
    // The message in hand ends: what it noted counts when it was completed.
    void settle_message(bool completed);

    // Writes each queue whose entries the settled messages change (the
    // transaction open or changing); the commit syncs them. A queue that
    // cannot be written costs a line for the sysop and nothing more; false
    // then, so that a run that failed anyway can be taken back whole.
    bool write() noexcept;

    // The sysop's line about a queue (or, as ".", the board directory).
    void notice(const std::string& path, const std::string& reason) noexcept;

private:
    struct Queue {
        std::string path;
        bool loaded = false;  // read whole (or known absent)
        bool exists = false;
        std::string unreadable;  // why it could not be read
        std::string bytes;       // as read
        FileId file = 0;         // taken by the transaction, once loaded
    };
    std::string changed_bytes(const Queue& queue, std::size_t which) const;
    bool write_queue(Queue& queue, const std::string& bytes) noexcept;

    Transaction& transaction_;
    DosNames& names_;
    Console& notices_;
    std::array<Queue, EXPORT_QUEUE_COUNT> queues_;
    // Settled, in the order the run made them.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> written_;
    std::vector<std::uint16_t> deleted_;
    // Of the message in hand.
    std::size_t written_settled_ = 0;
    std::size_t deleted_settled_ = 0;
};

}  // namespace veldorin
