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
    // As read and update, but a symbolic link in the last place of the path
    // is refused (ELOOP): a file that a record of another's names opens only
    // as the file it is.
    read_unfollowed,
    update_unfollowed,
};

// Who may reach a file that create() makes.
enum class Sharing : std::uint8_t {
    as_umask_allows,  // read and write for all, less what the umask takes away
    owner_only,       // read and write for its owner alone
};

enum class LockKind : std::uint8_t { read, write };

// Which file a path or an open file is, whatever name reached it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What an open file is, as the programs judge it.
struct FileFacts {
    FileIdentity identity;
    bool regular = false;
    std::uint32_t owner = 0;        // the owner's user id
    std::uint32_t permissions = 0;  // the permission bits, 07777 at the most
};

struct PathStatus {
    bool exists = false;     // stat() found something (links followed, unless asked through link_status)
    int error = 0;           // errno when it did not
    bool regular = false;
    bool directory = false;
    bool symlink = false;    // link_status() only: the path itself is a symbolic link
    bool any_write_bit = false;  // some write permission bit is set
    std::uint64_t size = 0;
    FileIdentity identity;
    std::uint32_t owner = 0;
    std::uint32_t permissions = 0;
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
    // Takes the whole-file lock that native programs take (flock) without
    // waiting: failed with EAGAIN while another holds a conflicting one, and
    // with ENOTSUP on a file system that makes it a record lock of the whole
    // file (NFS, SMB), where it would be no lock of its own. It goes with
    // close, like the record locks.
    virtual IoResult try_lock_whole(LockKind kind) = 0;
    // The file counts as closed afterwards, whatever the result.
    virtual IoResult close() = 0;
    virtual bool is_open() const = 0;
    // As learnt when it was opened; for a file opened to append, whose type
    // is not checked, the identity alone (zero when it could not be had).
    virtual FileFacts facts() const = 0;
    FileIdentity identity() const { return facts().identity; }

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
    virtual IoResult create(const std::string& path, std::unique_ptr<File>& file, Sharing sharing) = 0;
    virtual IoResult remove(const std::string& path) = 0;
    // Gives a file, or a link or directory, a new name in the same file
    // system; failed with EEXIST when the new name is taken: nothing is ever
    // replaced, and of two programs that ask for one name at once only one
    // gets it (on a file system that can neither refuse to replace in a
    // rename nor make hard links, only as far as a look just before allows).
    virtual IoResult rename(const std::string& from, const std::string& to) = 0;
    // Makes the entries of a directory (files created and removed) durable.
    virtual IoResult sync_directory(const std::string& directory) = 0;
    // Hands each name in a directory ("" is the current one) to `each`, "."
    // and ".." left out; a directory of many files costs no list in memory.
    using NameVisitor = std::function<void(std::string_view)>;
    virtual IoResult list_directory(const std::string& directory, const NameVisitor& each) = 0;

    // The status through any symbolic links.
    virtual PathStatus status(const std::string& path) = 0;
    // The status of the path itself: a symbolic link is told as one.
    virtual PathStatus link_status(const std::string& path) = 0;
    // Whether the path names an entry at all, a dangling link included.
    virtual bool entry_exists(const std::string& path) = 0;
    // Whether this process may write the file.
    virtual bool may_write(const std::string& path) = 0;
    // The size past which this process may not make a file grow (the
    // process's file size limit); none when there is no such limit.
    static constexpr std::uint64_t NO_SIZE_LIMIT = UINT64_MAX;
    virtual std::uint64_t file_size_limit() { return NO_SIZE_LIMIT; }
    // Whether each write is a system call, so that writing unchanged bytes
    // between two changes costs less than a second write; false for a file
    // system held in memory, which pays for every byte instead.
    virtual bool writes_are_system_calls() const { return true; }
};

}  // namespace veldorin
