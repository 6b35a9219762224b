// Power cuts, simulated: a file system that records every change a run makes
// and every sync, and a model that gives what a disk may hold after the power
// went at any point: all that was synced, plus none, all or any subset of the
// changes made since (a file's writes are durable once it is synced, a
// directory's creations and removals once the directory is).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "forwarding_file_system.h"
#include "platform/file_system.h"

namespace fixture {

struct Change {
    enum Kind { write, truncate, create, remove, rename, sync, sync_directory } kind;
    std::string path;  // the file, or for sync_directory the directory ("" the current one)
    std::uint64_t offset = 0;  // write: where; truncate: the new size
    std::string bytes;  // write: the bytes; rename: the new name
};

class RecordingFileSystem final : public ForwardingFileSystem {
public:
    explicit RecordingFileSystem(veldorin::FileSystem& real) : ForwardingFileSystem(real) {}
    const std::vector<Change>& changes() const { return changes_; }
    void record(Change change) { changes_.push_back(std::move(change)); }

    veldorin::IoResult open(const std::string& path, veldorin::OpenMode mode,
                            std::unique_ptr<veldorin::File>& file) override;
    veldorin::IoResult create(const std::string& path, std::unique_ptr<veldorin::File>& file,
                              veldorin::Sharing sharing) override;
    veldorin::IoResult rename(const std::string& from, const std::string& to) override;
    veldorin::IoResult remove(const std::string& path) override;
    veldorin::IoResult sync_directory(const std::string& directory) override;

private:
    std::vector<Change> changes_;
};

// Which of the changes not yet durable at the cut reach the disk.
enum class Survivors { none, all, some };

// The files of a directory (by name) after the power went before change
// `cut`, starting from `before`.
std::map<std::string, std::string> state_after_cut(const std::map<std::string, std::string>& before,
                                                   const std::vector<Change>& changes, std::size_t cut,
                                                   Survivors survivors, std::mt19937& random);

// Makes the directory hold exactly these files, each with the identity it
// had in the recorded run, as it does on a disk after a power cut: written in
// place where it is there, linked back from `stash` (where every file of the
// run was linked when it ended) where it is not, the others removed.
void lay_out(const std::filesystem::path& dir, const std::map<std::string, std::string>& files,
             const std::filesystem::path& stash);
// Links every file of `dir` into `stash`, which keeps their identities; a
// name linked already is kept. Called before the run too, it keeps the files
// the run removes.
void keep_identities(const std::filesystem::path& dir, const std::filesystem::path& stash);

}  // namespace fixture
