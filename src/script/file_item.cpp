// The file of a NAME statement's FILE item.
#include "script/file_item.h"

#include <algorithm>
#include <cerrno>

#include "platform/ascii.h"

namespace veldorin {

namespace {

// A DOS path from the root of a drive ("C:\\EXPORT", "\\EXPORT") lands at the
// root of this file system, which a sysop does not always expect.
bool from_a_drive_root(const std::string& dos_path)
{
    std::size_t at = dos_path.size() >= 2 && dos_path[1] == ':' ? 2 : 0;
    return at < dos_path.size() && (dos_path[at] == '\\' || dos_path[at] == '/');
}

// Why a file that cannot be created could not: a missing directory is the
// common case.
std::string why_not_created(FileSystem& files, const std::string& local, const IoResult& made)
{
    if (made.error() == ENOENT) {
        const std::string directory = directory_of(local);
        if (!files.status(directory.empty() ? "." : directory).directory)
            return "no such directory";
    }
    return made.reason();
}

}  // namespace

bool parse_file_item(ScriptScanner& scanner, NameEntry& entry)
{
    std::string token = scanner.next_token();
    if (token.empty())
        return false;
    // The path is used whole: cut to a fixed length it would name another
    // file, and paths on this system are often longer than DOS ones.
    std::string& path = entry.file_path;
    path = to_upper_ascii(token);
    if (!path.empty() && path.back() == '\\')
        path.pop_back();
    return true;
}

bool ready_file_item(FileSystem& files, DosNames& names, const ProtectedFiles* protect, NameEntry& entry,
                     std::string& why, std::vector<MadeFile>* made_files)
{
    const std::string& path = entry.file_path;
    std::string local = names.map_dos_path(path);
    auto refuse = [&](const std::string& reason) {
        why = about_file(local.empty() ? "." : local, reason);
        if (from_a_drive_root(path))
            why += " (" + path + " is a DOS path that maps to " + absolute_path(local) + ")";
        return false;
    };
    if (local.empty())
        return refuse("the DOS path " + path + " names no file");
    if (protect != nullptr && protect->covers(files, local))
        return refuse("is CONFIG.BBS, a message base file, the script or a file the programs keep beside the base "
                      "(the journal, a journal set aside, the lock file, the export queues, LASTREAD.BBS), which "
                      "no FILE item may name");
    PathStatus status = files.status(local);
    if (!status.exists) {
        std::unique_ptr<File> created;
        IoResult made = files.create(local, created, Sharing::as_umask_allows);
        if (made.ok()) {
            if (made_files != nullptr)
                made_files->push_back({local, created->identity()});
            IoResult closed = created->close();
            if (!closed.ok())
                return refuse(closed.reason());
            names.note_created(local);
            // Made durable before any journal names it, so that after a
            // crash the journal finds the very file it was written for: by
            // the caller that collects the files made, once for each
            // directory when the script is read (sync_made_files()), or
            // here. The commit syncs the directory again; a failure here is
            // left to it.
            if (made_files == nullptr)
                (void)files.sync_directory(directory_of(local));
        } else if (made.error() == EEXIST) {
            // Made meanwhile, by a second run started at the same moment:
            // the file is there as this item needs it.
            status = files.status(local);
            if (!status.exists || !status.regular || !files.may_write(local))
                return refuse(status.exists ? "not a regular file, or not writable" : made.reason());
        } else {
            return refuse(why_not_created(files, local, made));
        }
    } else if (!status.regular) {
        return refuse(status.directory ? "is a directory" : "not a regular file");
    } else if (!status.any_write_bit) {
        return refuse("read-only file");
    } else if (!files.may_write(local)) {
        return refuse("not writable by this user");
    }
    entry.file_system_path = local;
    entry.file_valid = true;
    return true;
}

void sync_made_files(FileSystem& files, const std::vector<MadeFile>& made_files) noexcept
{
    std::vector<std::string> synced;
    for (const MadeFile& made : made_files) {
        std::string directory = directory_of(made.path);
        if (std::find(synced.begin(), synced.end(), directory) != synced.end())
            continue;
        (void)files.sync_directory(directory);
        synced.push_back(std::move(directory));
    }
}

void remove_made_files(FileSystem& files, const std::vector<MadeFile>& made_files) noexcept
{
    for (const MadeFile& made : made_files) {
        // The path itself, not what a link put there would lead to.
        const PathStatus now = files.link_status(made.path);
        if (!now.exists || !now.regular || now.symlink || now.size != 0 || now.identity != made.identity)
            continue;
        if (files.remove(made.path).ok())
            (void)files.sync_directory(directory_of(made.path));
    }
}

}  // namespace veldorin
