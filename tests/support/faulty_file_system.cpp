// The counting, failing file system of the fault-injection and crash tests.
#include "faulty_file_system.h"

#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix_file_system.h"

namespace fixture {

// Passes every file system call on to a real one while counting most of them, and makes the call
// whose number is fail_at fail or end the process. strikes() counts and decides before the real
// call, die_if_after() acts behind it, and opened files are wrapped so that their operations run
// on the same count. die_in_child runs a body against such a file system in a forked child, so
// that the exit takes only the child; it returns the child's status, 128 plus a signal number, or
// -1 if no child could be started.
int die_in_child(const FaultPlan& plan, const std::function<int(veldorin::FileSystem&)>& body)
{
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        veldorin::PosixFileSystem real;
        FaultPlan own = plan;
        FaultyFileSystem dying(real, own);
        // _exit skips the exit handlers and buffered output the child inherited from the test
        // process, which would otherwise run or appear twice.
        _exit(body(dying));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by signal 9 gives 137, so a body should return less than 128 to be told apart.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

using veldorin::File;
using veldorin::IoResult;

namespace {

// Keeps a reference to the file system that opened it, which must outlive it. Positioned and plain
// calls share a name, so a failed "read" may be either.
class FaultyFile final : public File {
public:
    FaultyFile(std::unique_ptr<File> real, FaultyFileSystem& owner)
        : File(real->path()), real_(std::move(real)), owner_(owner)
    {
    }

    IoResult read(void* buffer, std::size_t count) override
    {
        return step("read", [&] { return real_->read(buffer, count); });
    }
    IoResult write(const void* buffer, std::size_t count) override
    {
        // A torn write of 5 bytes moves 2 and still reports the failure.
        return step("write", [&] { return real_->write(buffer, count); },
                    [&] { return real_->write(buffer, count / 2); });
    }
    IoResult seek(std::uint64_t offset) override
    {
        return step("seek", [&] { return real_->seek(offset); });
    }
    IoResult seek_end() override { return step("seek", [&] { return real_->seek_end(); }); }
    IoResult tell() override { return step("tell", [&] { return real_->tell(); }); }
    IoResult read_at(std::uint64_t offset, void* buffer, std::size_t count) override
    {
        return step("read", [&] { return real_->read_at(offset, buffer, count); });
    }
    IoResult write_at(std::uint64_t offset, const void* buffer, std::size_t count) override
    {
        return step("write", [&] { return real_->write_at(offset, buffer, count); },
                    [&] { return real_->write_at(offset, buffer, count / 2); });
    }
    IoResult truncate(std::uint64_t size) override
    {
        return step("truncate", [&] { return real_->truncate(size); });
    }
    IoResult sync() override { return step("sync", [&] { return real_->sync(); }); }
    IoResult try_lock(veldorin::LockKind kind, std::uint64_t offset, std::uint64_t length) override
    {
        return step("lock", [&] { return real_->try_lock(kind, offset, length); });
    }
    IoResult try_lock_whole(veldorin::LockKind kind) override
    {
        return step("lock", [&] { return real_->try_lock_whole(kind); });
    }
    IoResult close() override
    {
        // Closing a file that is not open is not counted, so a repeated close does not shift the
        // numbers of later operations.
        if (!real_->is_open())
            return real_->close();
        // The descriptor goes whatever close answers.
        bool failing = owner_.strikes("close", path());
        IoResult closed = real_->close();
        owner_.die_if_after();
        return failing ? fault() : closed;
    }
    // Questions answered without counting, so asking them does not move the point of failure.
    bool is_open() const override { return real_->is_open(); }
    veldorin::FileFacts facts() const override { return real_->facts(); }

private:
    // One counted operation: done for real, or failed as the plan says (a
    // torn write moves half its bytes first).
    template <typename Real>
    IoResult step(const char* operation, Real real)
    {
        // May not return: a plan that dies before the operation ends the process in here.
        if (owner_.strikes(operation, path()))
            return fault();
        IoResult result = real();
        owner_.die_if_after();
        return result;
    }
    template <typename Real, typename Half>
    IoResult step(const char* operation, Real real, Half half)
    {
        if (owner_.strikes(operation, path())) {
            // Reached only by plans that do not die, since strikes() ends the process or returns
            // false for the others. The result of the half write is dropped because the caller
            // gets the planned error anyway.
            if (owner_.plan().torn)
                (void)half();
            return fault();
        }
        IoResult result = real();
        owner_.die_if_after();
        return result;
    }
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
    if (plan_.act) {
        plan_.act();
        return false;
    }
    if (plan_.die && !plan_.die_after)
        _exit(KILLED_STATUS);
    return !plan_.die;
}

void FaultyFileSystem::die_if_after()
{
    // Compares the current count, so it must run before another operation is counted.
    if (plan_.die && plan_.die_after && plan_.operations == plan_.fail_at)
        _exit(KILLED_STATUS);
}

IoResult FaultyFileSystem::open(const std::string& path, veldorin::OpenMode mode, std::unique_ptr<File>& file)
{
    // The caller is left with no file if the call fails. A file dropped here does not count as a
    // close.
    file.reset();
    if (strikes("open", path))
        return IoResult::failure(plan_.error);
    std::unique_ptr<File> real;
    IoResult opened = real_.open(path, mode, real);
    if (opened.ok())
        file = std::make_unique<FaultyFile>(std::move(real), *this);
    die_if_after();
    return opened;
}

IoResult FaultyFileSystem::create(const std::string& path, std::unique_ptr<File>& file, veldorin::Sharing sharing)
{
    file.reset();
    if (strikes("create", path))
        return IoResult::failure(plan_.error);
    std::unique_ptr<File> real;
    IoResult created = real_.create(path, real, sharing);
    if (created.ok())
        file = std::make_unique<FaultyFile>(std::move(real), *this);
    die_if_after();
    return created;
}

IoResult FaultyFileSystem::remove(const std::string& path)
{
    if (strikes("remove", path))
        return IoResult::failure(plan_.error);
    IoResult removed = real_.remove(path);
    die_if_after();
    return removed;
}

IoResult FaultyFileSystem::rename(const std::string& from, const std::string& to)
{
    // Only the old name is recorded as the failed path.
    if (strikes("rename", from))
        return IoResult::failure(plan_.error);
    IoResult renamed = real_.rename(from, to);
    die_if_after();
    return renamed;
}

IoResult FaultyFileSystem::sync_directory(const std::string& directory)
{
    if (strikes("sync-dir", directory))
        return IoResult::failure(plan_.error);
    IoResult synced = real_.sync_directory(directory);
    die_if_after();
    return synced;
}

IoResult FaultyFileSystem::list_directory(const std::string& directory, const NameVisitor& each)
{
    // The whole listing is one operation, however many names it visits; when it fails, no name is
    // visited.
    if (strikes("list", directory))
        return IoResult::failure(plan_.error);
    IoResult listed = real_.list_directory(directory, each);
    die_if_after();
    return listed;
}

veldorin::PathStatus FaultyFileSystem::status(const std::string& path)
{
    if (strikes("stat", path)) {
        // The error travels inside the status, whose other fields keep their defaults.
        veldorin::PathStatus failed;
        failed.error = plan_.error;
        return failed;
    }
    veldorin::PathStatus status = real_.status(path);
    die_if_after();
    return status;
}

veldorin::PathStatus FaultyFileSystem::link_status(const std::string& path)
{
    if (strikes("lstat", path)) {
        veldorin::PathStatus failed;
        failed.error = plan_.error;
        return failed;
    }
    veldorin::PathStatus status = real_.link_status(path);
    die_if_after();
    return status;
}

bool FaultyFileSystem::entry_exists(const std::string& path)
{
    // A bool has no room for an error, so the fault looks like an entry that is not there.
    if (strikes("exists", path))
        return false;
    bool exists = real_.entry_exists(path);
    die_if_after();
    return exists;
}

bool FaultyFileSystem::may_write(const std::string& path)
{
    // Here the fault looks like a refused permission.
    if (strikes("access", path))
        return false;
    bool writable = real_.may_write(path);
    die_if_after();
    return writable;
}

}  // namespace fixture
