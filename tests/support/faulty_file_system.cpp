// The counting, failing file system of the fault-injection tests.
#include "faulty_file_system.h"

namespace fixture {

using veldorin::File;
using veldorin::IoResult;

namespace {

class FaultyFile final : public File {
public:
    FaultyFile(std::unique_ptr<File> real, FaultyFileSystem& owner)
        : File(real->path()), real_(std::move(real)), owner_(owner)
    {
    }

    IoResult read(void* buffer, std::size_t count) override
    {
        return strikes("read") ? fault() : real_->read(buffer, count);
    }
    IoResult write(const void* buffer, std::size_t count) override
    {
        if (!strikes("write"))
            return real_->write(buffer, count);
        if (owner_.plan().torn && count > 1)
            (void)real_->write(buffer, count / 2);
        return fault();
    }
    IoResult seek(std::uint64_t offset) override { return strikes("seek") ? fault() : real_->seek(offset); }
    IoResult seek_end() override { return strikes("seek") ? fault() : real_->seek_end(); }
    IoResult tell() override { return strikes("tell") ? fault() : real_->tell(); }
    IoResult read_at(std::uint64_t offset, void* buffer, std::size_t count) override
    {
        return strikes("read") ? fault() : real_->read_at(offset, buffer, count);
    }
    IoResult write_at(std::uint64_t offset, const void* buffer, std::size_t count) override
    {
        if (!strikes("write"))
            return real_->write_at(offset, buffer, count);
        if (owner_.plan().torn && count > 1)
            (void)real_->write_at(offset, buffer, count / 2);
        return fault();
    }
    IoResult truncate(std::uint64_t size) override { return strikes("truncate") ? fault() : real_->truncate(size); }
    IoResult sync() override { return strikes("sync") ? fault() : real_->sync(); }
    IoResult try_lock(veldorin::LockKind kind, std::uint64_t offset, std::uint64_t length) override
    {
        return strikes("lock") ? fault() : real_->try_lock(kind, offset, length);
    }
    IoResult close() override
    {
        // The descriptor goes whatever close answers.
        bool failing = real_->is_open() && strikes("close");
        IoResult closed = real_->close();
        return failing ? fault() : closed;
    }
    bool is_open() const override { return real_->is_open(); }
    veldorin::FileIdentity identity() const override { return real_->identity(); }

private:
    bool strikes(const char* operation) { return owner_.strikes(operation, path()); }
    IoResult fault() const { return IoResult::failure(owner_.plan().error); }

    std::unique_ptr<File> real_;
    FaultyFileSystem& owner_;
};

}  // namespace

bool FaultyFileSystem::strikes(const char* operation, const std::string& path)
{
    ++plan_.operations;
    if (plan_.operations != plan_.fail_at)
        return false;
    plan_.failed_operation = operation;
    plan_.failed_path = path;
    return true;
}

IoResult FaultyFileSystem::open(const std::string& path, veldorin::OpenMode mode, std::unique_ptr<File>& file)
{
    file.reset();
    if (strikes("open", path))
        return IoResult::failure(plan_.error);
    std::unique_ptr<File> real;
    IoResult opened = real_.open(path, mode, real);
    if (opened.ok())
        file = std::make_unique<FaultyFile>(std::move(real), *this);
    return opened;
}

IoResult FaultyFileSystem::create(const std::string& path, std::unique_ptr<File>& file)
{
    file.reset();
    if (strikes("create", path))
        return IoResult::failure(plan_.error);
    std::unique_ptr<File> real;
    IoResult created = real_.create(path, real);
    if (created.ok())
        file = std::make_unique<FaultyFile>(std::move(real), *this);
    return created;
}

IoResult FaultyFileSystem::remove(const std::string& path)
{
    return strikes("remove", path) ? IoResult::failure(plan_.error) : real_.remove(path);
}

IoResult FaultyFileSystem::sync_directory(const std::string& directory)
{
    return strikes("sync-dir", directory) ? IoResult::failure(plan_.error) : real_.sync_directory(directory);
}

IoResult FaultyFileSystem::list_directory(const std::string& directory, std::vector<std::string>& names)
{
    return strikes("list", directory) ? IoResult::failure(plan_.error) : real_.list_directory(directory, names);
}

veldorin::PathStatus FaultyFileSystem::status(const std::string& path)
{
    if (strikes("stat", path)) {
        veldorin::PathStatus failed;
        failed.error = plan_.error;
        return failed;
    }
    return real_.status(path);
}

bool FaultyFileSystem::entry_exists(const std::string& path)
{
    return strikes("exists", path) ? false : real_.entry_exists(path);
}

bool FaultyFileSystem::may_write(const std::string& path)
{
    return strikes("access", path) ? false : real_.may_write(path);
}

}  // namespace fixture
