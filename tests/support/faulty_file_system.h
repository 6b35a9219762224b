// A file system for in-process tests that counts every operation the run
// makes and fails the Nth one, as a disk that errs or fills up would.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace fixture {

// The exit status of a process a dying plan ended, as the shell shows SIGKILL.
inline constexpr int KILLED_STATUS = 137;

struct FaultPlan {
    long fail_at = 0;      // 1-based number of the operation that fails; 0: none
    int error = 5;         // errno of the failure (EIO); ENOSPC for a full disk
    bool torn = false;     // a failing write moves half its bytes first
    // Instead of failing, the process ends there as SIGKILL would end it:
    // before the operation, or right after it was done.
    bool die = false;
    bool die_after = false;
    // Instead of failing, this is done just before the operation, which then
    // goes on as usual (a stop signal raised there).
    std::function<void()> act;
    // Filled in as the run goes.
    long operations = 0;
    // open, create, remove, rename, sync-dir, list, stat, lstat, exists,
    // access (the lookups), read, write, seek, tell, truncate, sync, lock,
    // close.
    std::string failed_operation;
    std::string failed_path;
};

// Runs `body` in a child process on a FaultyFileSystem over the real one
// with `plan` (a dying plan ends it there, as SIGKILL would); the child's
// exit status, 128 + the signal that ended it otherwise, or -1 when no
// child could be made.
int die_in_child(const FaultPlan& plan, const std::function<int(veldorin::FileSystem&)>& body);

class FaultyFileSystem final : public veldorin::FileSystem {
public:
    FaultyFileSystem(veldorin::FileSystem& real, FaultPlan& plan) : real_(real), plan_(plan) {}

    // Counts one operation; true when it is the one to fail. A plan that
    // dies ends the process here instead (or, dying after, sets `dies_after`
    // for the caller to end it once the operation is done).
    bool strikes(const char* operation, const std::string& path);
    void die_if_after();
    FaultPlan& plan() { return plan_; }

    veldorin::IoResult open(const std::string& path, veldorin::OpenMode mode,
                            std::unique_ptr<veldorin::File>& file) override;
    veldorin::IoResult create(const std::string& path, std::unique_ptr<veldorin::File>& file,
                              veldorin::Sharing sharing) override;
    veldorin::IoResult remove(const std::string& path) override;
    veldorin::IoResult rename(const std::string& from, const std::string& to) override;
    veldorin::IoResult sync_directory(const std::string& directory) override;
    veldorin::IoResult list_directory(const std::string& directory, const NameVisitor& each) override;
    veldorin::PathStatus status(const std::string& path) override;
    veldorin::PathStatus link_status(const std::string& path) override;
    bool entry_exists(const std::string& path) override;
    bool may_write(const std::string& path) override;

private:
    veldorin::FileSystem& real_;
    FaultPlan& plan_;
};

}  // namespace fixture
