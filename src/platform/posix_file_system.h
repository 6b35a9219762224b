// The system's own file system: POSIX calls, with interrupted calls and short
// transfers retried until the whole transfer is done, the end of the file is
// met or the system refuses.
#pragma once

#include "platform/file_system.h"

namespace veldorin {

class PosixFileSystem final : public FileSystem {
public:
    IoResult open(const std::string& path, OpenMode mode, std::unique_ptr<File>& file) override;
    IoResult create(const std::string& path, std::unique_ptr<File>& file, Sharing sharing) override;
    IoResult remove(const std::string& path) override;
    IoResult rename(const std::string& from, const std::string& to) override;
    IoResult sync_directory(const std::string& directory) override;
    IoResult list_directory(const std::string& directory, const NameVisitor& each) override;
    PathStatus status(const std::string& path) override;
    PathStatus link_status(const std::string& path) override;
    bool entry_exists(const std::string& path) override;
    bool may_write(const std::string& path) override;
    // Asked of the system once: nothing the programs do changes it.
    std::uint64_t file_size_limit() override;

private:
    std::uint64_t size_limit_ = 0;
    bool size_limit_known_ = false;
};

}  // namespace veldorin
