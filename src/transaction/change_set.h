// What a transaction is asked to change, and what became of it.
//
// A change set is a list of changes of files the transaction has opened,
// made in order: bytes written at an offset (which may make the file longer
// at its end), bytes appended at the file's end, or the file cut to a size.
// Nothing is removed: a file that was there stays, emptied at the most, so
// that its journal can always put it back. A change never holds what it
// writes: the bytes stay the caller's until apply() returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "platform/io_result.h"

namespace veldorin {

// A file of a transaction, by the order it was opened in (0, 1, ...).
using FileId = std::uint32_t;
// No file of the transaction: the journal itself.
inline constexpr FileId JOURNAL_ID = std::numeric_limits<FileId>::max();

struct Change {
    enum class Kind : std::uint8_t {
        write,   // `bytes` at `offset`
        append,  // `bytes` at the file's end, as the transaction knows it
        cut,     // the file cut to `offset` bytes
    };
    FileId file = 0;
    Kind kind = Kind::write;
    std::uint64_t offset = 0;
    std::span<const unsigned char> bytes;
    // A write's old bytes as the caller knows them (what the file holds at
    // `offset` now), so that the transaction need not read them for its
    // journal or a savepoint; empty when the caller does not know them.
    std::span<const unsigned char> old_bytes = {};

    static Change write_at(FileId file, std::uint64_t offset, std::span<const unsigned char> bytes,
                           std::span<const unsigned char> old_bytes = {})
    {
        return {file, Kind::write, offset, bytes, old_bytes};
    }
    static Change append_to(FileId file, std::span<const unsigned char> bytes)
    {
        return {file, Kind::append, 0, bytes, {}};
    }
    static Change cut_to(FileId file, std::uint64_t size) { return {file, Kind::cut, size, {}, {}}; }
};

using ChangeSet = std::vector<Change>;

// The step of a transaction that failed.
enum class Step : std::uint8_t {
    open,     // opening a file, or finding it changed since it was read
    journal,  // writing the journal, or what the journal needs of a file
    read,     // reading old bytes for the journal or a savepoint
    write,
    cut,
    size,     // learning a file's size
    sync,
    sync_directory,  // making a file's directory entry durable
    close,
    remove,   // removing the journal at the commit
};

// The word for a step in a tool's complaint: "MSGHDR.BBS: cannot write: ...".
const char* step_word(Step step) noexcept;

// What a step of a transaction did: done, or which file failed at which
// step and why. A plain value, as cheap to hand back as the IoResult it
// carries. [[nodiscard]]: a failure must be looked at.
class [[nodiscard]] ChangeResult {
public:
    static ChangeResult done() { return ChangeResult(); }
    static ChangeResult failure(FileId file, Step step, IoResult io)
    {
        ChangeResult result;
        result.io_ = io;
        result.file_ = file;
        result.step_ = step;
        return result;
    }
    // The file is no longer as large as it was when the caller read it.
    static ChangeResult changed_since_read(FileId file, IoResult io, std::uint64_t read_size, std::uint64_t size)
    {
        ChangeResult result = failure(file, Step::open, io);
        result.changed_since_read_ = true;
        result.read_size_ = read_size;
        result.size_ = size;
        return result;
    }

    bool ok() const noexcept { return io_.ok(); }
    const IoResult& io() const noexcept { return io_; }
    FileId file() const noexcept { return file_; }
    Step step() const noexcept { return step_; }
    // For a sysop: what the system said, or what else was wrong.
    std::string reason() const
    {
        if (!changed_since_read_)
            return io_.reason();
        return "it changed since it was read (" + std::to_string(read_size_) + " bytes, now " +
               std::to_string(size_) + ")";
    }

private:
    ChangeResult() = default;
    IoResult io_ = IoResult::done();
    FileId file_ = JOURNAL_ID;
    Step step_ = Step::write;
    bool changed_since_read_ = false;
    std::uint64_t read_size_ = 0;
    std::uint64_t size_ = 0;
};

}  // namespace veldorin
