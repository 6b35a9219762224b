// A file system laid over another that keeps every change in memory. Reads
// go to the real files; writes, truncations, creations, removals and syncs
// stay in the overlay, and nothing ever reaches the disk. Code written for a
// FileSystem runs on it unchanged, so that a dry run is the real run (the
// repair with its journal and rollback, or the whole forwarder) and
// changes() tells afterwards what that run would have changed.
//
// Invariants:
// - No real file or directory is written, created, removed, cut or synced;
//   real files are only ever opened to read.
// - What a real run would be refused, the overlay refuses alike: opening a
//   real file to update, write or append needs the real system to say it
//   could be written (may_write, EACCES otherwise), creating a file needs
//   the same of its directory, a file removed in the overlay is missing
//   (ENOENT), one that exists is not created again (EEXIST). A file that
//   exists only in the overlay can always be written.
// - A file is one node whatever path reaches it: keyed by its real identity
//   (device, inode) while the path names a real file, else by its lexically
//   normalised absolute path. Hard links to a real file therefore share one
//   node, removal included, and a file made only in the overlay is known by
//   that one spelling of its path (not through a symbolic link to its
//   directory).
// - A node reads as the real file's bytes below a limit, overlaid by the
//   extents written (kept non-overlapping and merged); a truncation to n
//   lowers that limit to n for good, so that a file cut and grown again
//   reads zeros there, as on a real file system. A real file is taken as it
//   stands when the overlay first reaches it.
// - Every lock asked on a file with a real counterpart is taken as a read
//   (shared) lock on the real file, whatever kind is asked: code run on the
//   overlay waits for writers like a reader and never keeps a reader out. A
//   file that exists only in memory locks at once.
// - A removed file stays readable and writable through the File objects
//   opened before, as on a real file system; its name is free for a new one.
// - A rename moves the name only: the new name reaches the real object (a
//   file, a link, a directory) under its old real name, the old name is
//   missing until something is made there. changes() tells it as the old
//   name removed and the new one created; once the new name is removed
//   too, as the old name removed only.
//
// Not thread-safe. The overlay outlives every File it opened.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace veldorin {

// A run of bytes in a file.
struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool operator==(const ByteRange&) const = default;
};

// What a run on the overlay changed of one file, measured against the real
// file as it stands when changes() is asked.
struct OverlayChange {
    std::string path;  // as the overlay first reached the file (relative to the working directory then)
    bool created = false;  // no file stood there before
    bool removed = false;  // the file that stood there is gone
    std::uint64_t size_before = 0;  // 0 for a created file
    std::uint64_t size_after = 0;   // 0 for a removed file
    // Within size_after, in order and merged: the bytes that differ from the
    // file's bytes before. Bytes beyond size_before all count as differing,
    // so an append is the one range from size_before on, and a created
    // file's whole content is one range.
    std::vector<ByteRange> differing;
    bool operator==(const OverlayChange&) const = default;
};

// The state of one file in the overlay; defined with the overlay's code.
struct OverlayNode;

class OverlayFileSystem final : public FileSystem {
public:
    explicit OverlayFileSystem(FileSystem& real);
    ~OverlayFileSystem() override;
    OverlayFileSystem(const OverlayFileSystem&) = delete;
    OverlayFileSystem& operator=(const OverlayFileSystem&) = delete;

    // For reading, as the real system opens (a missing file fails ENOENT, a
    // directory or FIFO as not a regular file); for updating, writing or
    // appending, the file must exist here and be writable as said above.
    IoResult open(const std::string& path, OpenMode mode, std::unique_ptr<File>& file) override;
    // EEXIST when the path exists (a dangling link included) unless removed
    // here; ENOENT or ENOTDIR when the directory is not one; EACCES when it
    // could not take the file.
    IoResult create(const std::string& path, std::unique_ptr<File>& file, Sharing sharing) override;
    // ENOENT when there is no such file here; EISDIR for a directory;
    // EACCES when its directory could not lose it.
    IoResult remove(const std::string& path) override;
    // As a removal of `from` and a creation of `to` that keeps its bytes:
    // EEXIST when `to` exists, the refusals of both otherwise.
    IoResult rename(const std::string& from, const std::string& to) override;
    // Done, and nothing synced: nothing here is on disk to sync.
    IoResult sync_directory(const std::string& directory) override;
    // The real names without those removed here, then those made here.
    IoResult list_directory(const std::string& directory, const NameVisitor& each) override;
    // The real status with the size the file has here; a file made here is
    // regular and writable.
    PathStatus status(const std::string& path) override;
    // The real answer for a name the overlay has not changed; a file made
    // here is a regular file, one removed here is missing.
    PathStatus link_status(const std::string& path) override;
    bool entry_exists(const std::string& path) override;
    bool may_write(const std::string& path) override;
    bool writes_are_system_calls() const override { return false; }

    // Every file whose state here differs from the real one (created,
    // removed, resized or with differing bytes), in order of path. A file
    // created and removed again, or written with the bytes it held, is not
    // listed. Reads the real files to compare; a real file that cannot be
    // read counts as differing wherever it was written. Throws only
    // std::bad_alloc.
    std::vector<OverlayChange> changes() const;

private:
    struct Place;
    Place locate(const std::string& path);
    // The path under which the real system knows what `path` names here.
    std::string real_name(const std::string& path) const;
    bool moved_away(const std::string& path) const;
    OverlayNode& adopt(const std::string& path, const PathStatus& real);
    OverlayNode& make_node(const std::string& path);

    FileSystem& real_;
    // Every node ever made, those a removal left to its open files included.
    std::vector<std::unique_ptr<OverlayNode>> nodes_;
    // The node each name stands for now.
    std::map<std::pair<std::uint64_t, std::uint64_t>, OverlayNode*> by_identity_;
    std::map<std::string, OverlayNode*> by_path_;
    // The last components of removed paths: only these listed names need a
    // second look.
    std::set<std::string> removed_names_;
    std::uint64_t next_memory_inode_ = 1;
    // Renames, by normalised path: each new name with the real path of what
    // it names, and the old names, which name nothing real any more.
    std::map<std::string, std::string> moved_here_;
    std::set<std::string> moved_away_;
    struct Move {
        std::string from, to;
        std::uint64_t size;
    };
    std::vector<Move> moves_;
};

}  // namespace veldorin
