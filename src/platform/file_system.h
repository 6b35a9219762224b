// The file layer: every file the programs touch is reached through a
// FileSystem and the File objects it opens, so that tests can hand in one
// that fails, fills up or records what reached the disk.
//
// Invariants:
// - Every operation answers with an IoResult (done, short, failed with
//   errno, no space); nothing is sticky and nothing throws.
// - An open refuses whatever is not a regular file (a directory, a FIFO, a
//   device), without blocking on it: such a file counts as one that cannot
//   be opened. Opening to append is the one exception: it is what a run does
//   once per message, to a file it checked when it began, so it only makes
//   sure that nothing put in the file's place can block it.
// - A File closes its descriptor when destroyed; close() is there for the
//   callers that must learn whether closing worked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <string>
#include <vector>

#include "platform/io_result.h"

namespace veldorin {

enum class OpenMode : std::uint8_t {
    read,    // reading only
    update,  // reading and writing; the file must exist; neither created nor cut
    append,  // every write at the end; the file must exist; its type is not checked
    write,   // writing; the file must exist and is not cut
};

enum class LockKind : std::uint8_t { read, write };

// Which file a path or an open file is, whatever name reached it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct PathStatus {
    bool exists = false;     // stat() found something (links followed)
    int error = 0;           // errno when it did not
    bool regular = false;
    bool directory = false;
    bool any_write_bit = false;  // some write permission bit is set
    std::uint64_t size = 0;
    FileIdentity identity;
};

class File {
public:
    virtual ~File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // The path it was opened under.
    const std::string& path() const { return path_; }

    // From and at the file position; a read that meets the end is short.
    virtual IoResult read(void* buffer, std::size_t count) = 0;
    virtual IoResult write(const void* buffer, std::size_t count) = 0;
    virtual IoResult seek(std::uint64_t offset) = 0;
    // Positions at the end; the value is the position reached, the size.
    virtual IoResult seek_end() = 0;
    // The value is the current position.
    virtual IoResult tell() = 0;
    // At an explicit offset; the file position is neither used nor moved.
    virtual IoResult read_at(std::uint64_t offset, void* buffer, std::size_t count) = 0;
    virtual IoResult write_at(std::uint64_t offset, const void* buffer, std::size_t count) = 0;
    virtual IoResult truncate(std::uint64_t size) = 0;
    // Makes what was written durable.
    virtual IoResult sync() = 0;
    // Takes a lock on a byte range without waiting: failed with EAGAIN or
    // EACCES when another process holds a conflicting one. Locks are those of
    // the open file description, and go with close.
    virtual IoResult try_lock(LockKind kind, std::uint64_t offset, std::uint64_t length) = 0;
    // The file counts as closed afterwards, whatever the result.
    virtual IoResult close() = 0;
    virtual bool is_open() const = 0;
    virtual FileIdentity identity() const = 0;

protected:
    explicit File(std::string path) : path_(std::move(path)) {}

private:
    std::string path_;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual IoResult open(const std::string& path, OpenMode mode, std::unique_ptr<File>& file) = 0;
    // A new empty regular file, for reading and writing; failed with EEXIST
    // when the path exists already (a dangling link included).
    virtual IoResult create(const std::string& path, std::unique_ptr<File>& file) = 0;
    virtual IoResult remove(const std::string& path) = 0;
    // Makes the entries of a directory (files created and removed) durable.
    virtual IoResult sync_directory(const std::string& directory) = 0;
    // Hands each name in a directory ("" is the current one) to `each`, "."
    // and ".." left out; a directory of many files costs no list in memory.
    using NameVisitor = std::function<void(std::string_view)>;
    virtual IoResult list_directory(const std::string& directory, const NameVisitor& each) = 0;

    // The status through any symbolic links.
    virtual PathStatus status(const std::string& path) = 0;
    // Whether the path names an entry at all, a dangling link included.
    virtual bool entry_exists(const std::string& path) = 0;
    // Whether this process may write the file.
    virtual bool may_write(const std::string& path) = 0;
};

}  // namespace veldorin
