// The ground of the tests' own file systems: everything handed on to another
// file system and its files, so that a test's file system overrides only the
// operations it changes (a failure switched on, a count, a record).
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/file_system.h"

namespace fixture {

// Passes file and file-system calls on to another object with the same interface, so a derived
// class changes just the calls it overrides. The file system borrows its target by reference,
// while a file owns the one it forwards to. Files come out of open and create through wrapped(),
// which gives them to the virtual wrap(); a derived class that puts a ForwardingFile subclass
// around them there also sees the reads, writes and locks made on them later. By default wrap()
// gives the file back unchanged.
class ForwardingFile : public veldorin::File {
public:
    // The base class is initialised before real_, so the path is read while `real` still holds the
    // file; `real` must not be null.
    explicit ForwardingFile(std::unique_ptr<veldorin::File> real) : File(real->path()), real_(std::move(real)) {}

    veldorin::IoResult read(void* buffer, std::size_t count) override { return real_->read(buffer, count); }
    veldorin::IoResult write(const void* buffer, std::size_t count) override { return real_->write(buffer, count); }
    veldorin::IoResult seek(std::uint64_t offset) override { return real_->seek(offset); }
    veldorin::IoResult seek_end() override { return real_->seek_end(); }
    veldorin::IoResult tell() override { return real_->tell(); }
    veldorin::IoResult read_at(std::uint64_t offset, void* buffer, std::size_t count) override
    {
        return real_->read_at(offset, buffer, count);
    }
    veldorin::IoResult write_at(std::uint64_t offset, const void* buffer, std::size_t count) override
    {
        return real_->write_at(offset, buffer, count);
    }
    veldorin::IoResult truncate(std::uint64_t size) override { return real_->truncate(size); }
    veldorin::IoResult sync() override { return real_->sync(); }
    veldorin::IoResult try_lock(veldorin::LockKind kind, std::uint64_t offset, std::uint64_t length) override
    {
        return real_->try_lock(kind, offset, length);
    }
    veldorin::IoResult try_lock_whole(veldorin::LockKind kind) override { return real_->try_lock_whole(kind); }
    veldorin::IoResult close() override { return real_->close(); }
    bool is_open() const override { return real_->is_open(); }
    veldorin::FileFacts facts() const override { return real_->facts(); }

protected:
    std::unique_ptr<veldorin::File> real_;
};

class ForwardingFileSystem : public veldorin::FileSystem {
public:
    explicit ForwardingFileSystem(veldorin::FileSystem& real) : real_(real) {}

    veldorin::IoResult open(const std::string& path, veldorin::OpenMode mode,
                            std::unique_ptr<veldorin::File>& file) override
    {
        return wrapped(real_.open(path, mode, file), file);
    }
    veldorin::IoResult create(const std::string& path, std::unique_ptr<veldorin::File>& file,
                              veldorin::Sharing sharing) override
    {
        return wrapped(real_.create(path, file, sharing), file);
    }
    veldorin::IoResult remove(const std::string& path) override { return real_.remove(path); }
    veldorin::IoResult rename(const std::string& from, const std::string& to) override
    {
        return real_.rename(from, to);
    }
    veldorin::IoResult sync_directory(const std::string& directory) override
    {
        return real_.sync_directory(directory);
    }
    veldorin::IoResult list_directory(const std::string& directory, const NameVisitor& each) override
    {
        return real_.list_directory(directory, each);
    }
    veldorin::PathStatus status(const std::string& path) override { return real_.status(path); }
    veldorin::PathStatus link_status(const std::string& path) override { return real_.link_status(path); }
    bool entry_exists(const std::string& path) override { return real_.entry_exists(path); }
    bool may_write(const std::string& path) override { return real_.may_write(path); }
    std::uint64_t file_size_limit() override { return real_.file_size_limit(); }
    bool writes_are_system_calls() const override { return real_.writes_are_system_calls(); }

protected:
    // Each file opened or created is handed to wrap(), which may put a file
    // of the test's own around it.
    virtual std::unique_ptr<veldorin::File> wrap(std::unique_ptr<veldorin::File> file) { return file; }

    // Not owned, so it must outlive this object.
    veldorin::FileSystem& real_;

private:
    // Swaps the file in place for what wrap() returns and hands the result on as it came, error or
    // success.
    veldorin::IoResult wrapped(veldorin::IoResult result, std::unique_ptr<veldorin::File>& file)
    {
        // After a failed call, or one that stored no file, wrap() is not called, so an override
        // can count on a non-null file.
        if (result.ok() && file != nullptr)
            file = wrap(std::move(file));
        return result;
    }
};

}  // namespace fixture
