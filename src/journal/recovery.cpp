// A journal found at the start of a run or repair: judged by one set of
// rules, then rolled back, removed or set aside.
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "journal/journal.h"
#include "platform/ascii.h"
#include "platform/dos_names.h"
#include "platform/format.h"
#include "platform/whole_file.h"
#include "records/base_records.h"

namespace veldorin {

namespace {

using Verdict = JournalJudgement::Verdict;

// The names a journal is set aside under: DOS names, beside it, that a
// sysop sees in a directory listing.
std::string set_aside_name(int n)
{
    return SET_ASIDE_STEM + std::string(n < 10 ? "0" : "") + std::to_string(n);
}

// A path as a sysop reads it in a reason.
std::string shown(const std::string& path)
{
    return absolute_path(path);
}

bool plain_absolute(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return false;
    for (std::size_t at = 0; at != std::string::npos; at = path.find('/', at + 1)) {
        std::size_t next = path.find('/', at + 1);
        std::string part = path.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (part == "." || part == ".." || (part.empty() && next != std::string::npos))
            return false;
    }
    return true;
}

// Whether the journal holds old bytes of file `id` for every byte from
// `from` to `to`.
bool covered(const JournalContents& contents, std::uint32_t id, std::uint64_t from, std::uint64_t to)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const JournalContents::OldBytes& old : contents.old_bytes)
        if (old.file == id && !old.bytes.empty())
            ranges.emplace_back(old.offset, old.offset + old.bytes.size());
    std::sort(ranges.begin(), ranges.end());
    std::uint64_t reached = from;
    for (const auto& [start, end] : ranges) {
        if (start > reached)
            break;
        reached = std::max(reached, end);
        if (reached >= to)
            return true;
    }
    return reached >= to;
}

// Judges one file entry of a sealed journal; fills `path` with where the
// rollback finds the file. An empty result is a file that may be rolled
// back (or one that is gone, which leaves nothing to put back).
struct EntryVerdict {
    std::string reason;
    bool ok() const { return reason.empty(); }
};

EntryVerdict judge_entry(FileSystem& files, DosNames& names, const std::string& directory,
                         const JournalContents& contents, std::uint32_t id, std::string& path)
{
    const JournalContents::FileEntry& entry = contents.files[id];
    if (entry.role == FileRole::export_file) {
        if (!plain_absolute(entry.path))
            return {"it names " + entry.path + ", which is no export file's absolute path"};
        path = entry.path;
    } else {
        const char* dos_name = board_file_name(entry.role);
        if (entry.path.find('/') != std::string::npos || to_upper_ascii(entry.path) != dos_name)
            return {"it names " + entry.path + " as " + dos_name};
        std::string found = names.find_entry(directory, dos_name);
        // A queue the run emptied it removed: there is nothing to put back.
        const bool queue = entry.role == FileRole::netmail_queue || entry.role == FileRole::echomail_queue;
        if (found.empty() && (entry.absent || queue))
            return {};
        if (found.empty())
            return {std::string(dos_name) + " is not in the board directory"};
        path = found;
    }
    const std::string where = entry.role == FileRole::export_file ? path : join_path(directory, path);
    // A base file is judged as the file its link leads to, which is what the
    // run opened and journaled; its identity must still be the journal's.
    const bool follow = follows_links(entry.role);
    PathStatus status = follow ? files.status(where) : files.link_status(where);
    if (entry.absent)
        return status.symlink || !status.regular ? EntryVerdict{shown(where) + " is not a regular file"} : EntryVerdict{};
    if (!status.exists && entry.role == FileRole::export_file && status.error == ENOENT)
        return {};
    if (status.symlink)
        return {shown(where) + " is a symbolic link"};
    if (!status.regular)
        return {shown(where) + " is not a regular file"};
    if (status.identity.device != entry.device || status.identity.inode != entry.inode)
        return {shown(where) + " is another file than the one it was written for"};
    // Bytes the file no longer reaches must come back from the journal (a
    // repair cuts files, and keeps what it cuts away); were they to come
    // back as zeros, the rollback would make up a file that never was.
    if (status.size < entry.size && !covered(contents, id, status.size, entry.size))
        return {shown(where) + " is shorter than when the run began (" + count_of(status.size, "byte", "bytes") +
                ", then " + std::to_string(entry.size) + ")"};
    if (entry.tail_length == 0)
        return {};
    // The fingerprint: the file's last bytes before its recorded end, with
    // every range the journal holds put back, as the rollback would.
    std::unique_ptr<File> file;
    IoResult opened = files.open(where, follow ? OpenMode::read : OpenMode::read_unfollowed, file);
    if (!opened.ok())
        return {shown(where) + ": " + opened.reason()};
    const std::uint64_t start = entry.size - entry.tail_length;
    std::vector<unsigned char> tail(entry.tail_length);
    IoResult read = file->read_at(start, tail.data(), tail.size());
    if (!read.ok() && read.status() != IoStatus::short_count)
        return {shown(where) + ": " + read.reason()};
    for (auto it = contents.old_bytes.rbegin(); it != contents.old_bytes.rend(); ++it) {
        if (it->file != id)
            continue;
        const std::uint64_t from = std::max(start, it->offset);
        const std::uint64_t to = std::min<std::uint64_t>(entry.size, it->offset + it->bytes.size());
        if (from < to)
            std::copy(it->bytes.begin() + static_cast<long>(from - it->offset),
                      it->bytes.begin() + static_cast<long>(to - it->offset), tail.begin() + static_cast<long>(from - start));
    }
    if (tail_checksum(tail.data(), tail.size()) != entry.tail_checksum)
        return {shown(where) + " was changed since the run began"};
    return {};
}

JournalJudgement set_aside(JournalJudgement judgement, std::string reason, bool unsafe = false)
{
    judgement.verdict = Verdict::set_aside;
    judgement.reason = std::move(reason);
    judgement.unsafe = unsafe;
    return judgement;
}

}  // namespace

JournalJudgement judge_journal(FileSystem& files, const std::string& directory)
{
    JournalJudgement judgement;
    DosNames names(files);
    judgement.name = names.find_entry(directory, JOURNAL_FILE_NAME);
    if (judgement.name.empty())
        return judgement;
    judgement.path = join_path(directory, judgement.name);
    judgement.verdict = Verdict::applies;

    // Whose it is and who may change it, in the manner of a server that
    // trusts a key file only when it is the user's own and private to them.
    PathStatus status = files.link_status(judgement.path);
    if (status.symlink)
        return set_aside(judgement, "it is a symbolic link");
    if (!status.exists)
        return set_aside(judgement, "it cannot be looked at: " + IoResult::failure(status.error).reason());
    if (!status.regular)
        return set_aside(judgement, "it is not a regular file");
    std::unique_ptr<File> file;
    IoResult opened = files.open(judgement.path, OpenMode::read_unfollowed, file);
    if (!opened.ok())
        return set_aside(judgement, "it cannot be read: " + opened.reason());
    const FileFacts facts = file->facts();
    const auto user = static_cast<std::uint32_t>(::geteuid());
    if (facts.owner != user)
        return set_aside(judgement, "it belongs to user " + std::to_string(facts.owner) + ", not to user " +
                                        std::to_string(user) + " who runs this program");
    std::string bytes;
    IoResult read = read_whole_file(*file, bytes);
    if (!read.ok())
        return set_aside(judgement, "it cannot be read: " + read.reason());
    (void)file->close();

    DecodedJournal decoded = decode_journal(std::move(bytes));
    switch (decoded.form) {
    case JournalForm::not_a_journal:
        return set_aside(judgement, "it is not a journal of this program");
    case JournalForm::earlier:
        // Made before journals were private, so its permissions say nothing.
        return set_aside(judgement,
                         "it was written by an earlier version, which named no identities to check it by", true);
    case JournalForm::current:
        break;
    }
    if ((facts.permissions & 022) != 0)
        return set_aside(judgement, "its group or others may write it");
    if (decoded.headless) {
        judgement.verdict = Verdict::unsealed;
        return judgement;
    }
    PathStatus here = files.status(directory.empty() ? "." : directory);
    if (!here.exists || here.identity.device != decoded.contents.directory_device ||
        here.identity.inode != decoded.contents.directory_inode)
        return set_aside(judgement, "it was written in another board directory");
    if (decoded.damaged)
        return set_aside(judgement, "it is damaged: a batch it sealed no longer reads whole", true);
    if (!decoded.sealed) {
        judgement.verdict = Verdict::unsealed;
        return judgement;
    }
    for (std::uint32_t id = 0; id < decoded.contents.files.size(); ++id) {
        std::string path;
        EntryVerdict entry = judge_entry(files, names, directory, decoded.contents, id, path);
        if (!entry.ok())
            return set_aside(judgement, entry.reason);
        if (!path.empty())
            decoded.contents.files[id].path = path;
    }
    judgement.contents = std::move(decoded.contents);
    return judgement;
}

std::string check_problem(const JournalJudgement& judged)
{
    switch (judged.verdict) {
    case Verdict::none:
        break;
    case Verdict::applies:
        return judged.name + " is left by a run or repair that was cut short; the next run of veldorin or "
                             "veldorin-repair rolls it back";
    case Verdict::unsealed:
        return judged.name + " is left by a run or repair that was cut short before it changed anything; the "
                             "next run of veldorin or veldorin-repair removes it";
    case Verdict::set_aside:
        return judged.name + " is not rolled back by the next run, " + judged.reason +
               ": veldorin and veldorin-repair set it aside and leave the base as it is" +
               (judged.unsafe ? ", and veldorin stops once, since the base may hold a run that was cut short" : "");
    }
    return "";
}

std::string JournalRecovery::done() const
{
    switch (judgement.verdict) {
    case Verdict::unsealed:
        return judgement.name + ": left before anything was changed, removed";
    case Verdict::applies:
        return judgement.name + ": the run it records as cut short rolled back (" + std::to_string(files) +
               " files)";
    case Verdict::set_aside:
        return judgement.name + ": set aside as " + set_aside_as + " and not rolled back: " + judgement.reason;
    case Verdict::none:
        break;
    }
    return "";
}

std::string JournalRecovery::complaint() const
{
    if (failures.empty())
        return "";
    return judgement.name + (judgement.verdict == Verdict::set_aside ? ": cannot set aside: " : ": cannot roll back: ") +
           failures.front();
}

std::vector<std::string> JournalRecovery::run_notes() const
{
    std::vector<std::string> notes;
    if (!found())
        return notes;
    if (!failures.empty()) {
        const bool rolling = judgement.verdict == Verdict::applies;
        for (const std::string& step : failures)
            notes.push_back((rolling ? "rolling back the interrupted run failed: " : "") + step);
        notes.push_back(judgement.name + " stays; the next run tries again, and nothing of this one is written");
        return notes;
    }
    switch (judgement.verdict) {
    case Verdict::none:
        break;
    case Verdict::unsealed:
        notes.push_back("removed " + judgement.name +
                        ", left by a run that was cut short before it changed anything");
        break;
    case Verdict::applies:
        notes.push_back("rolled back a run that was cut short: " + std::to_string(files) +
                        " files are as they were before it; this run forwards what it had not finished");
        break;
    case Verdict::set_aside: {
        // Not applied: nothing of the base was changed on its account.
        const std::string what =
            about_file(judgement.path, "set aside as " + set_aside_as + " and not rolled back: " + judgement.reason);
        notes.push_back(what + (judgement.unsafe
                                    ? "; " + unsafe_note("this run stops", "run again")
                                    : "; this run goes on with the base as it is (veldorin-dump --check tells "
                                      "whether it is in step, veldorin-repair brings it back)"));
        break;
    }
    }
    return notes;
}

bool JournalRecovery::stops_a_run() const noexcept
{
    return !failures.empty() || (judgement.verdict == Verdict::set_aside && judgement.unsafe);
}

std::string JournalRecovery::unsafe_note(const std::string& stopped, const std::string& run_again) const
{
    return "the base may hold a run that was cut short, so " + stopped +
           ": look at it with veldorin-dump --check and bring it back in step with veldorin-repair, then " +
           run_again;
}

JournalRecovery recover_journal(FileSystem& files, const std::string& directory)
{
    JournalRecovery recovery;
    recovery.judgement = judge_journal(files, directory);
    const JournalJudgement& judgement = recovery.judgement;
    switch (judgement.verdict) {
    case Verdict::none:
        return recovery;
    case Verdict::set_aside: {
        for (int n = 1; n <= SET_ASIDE_NAMES; ++n) {
            const std::string name = set_aside_name(n);
            IoResult moved = files.rename(judgement.path, join_path(directory, name));
            if (moved.error() == EEXIST)
                continue;
            if (moved.ok())
                moved = files.sync_directory(directory);
            if (!moved.ok())
                recovery.failures.push_back(about_file(judgement.path, "cannot be set aside as " + name + ": " +
                                                                           moved.reason()));
            else
                recovery.set_aside_as = name;
            return recovery;
        }
        recovery.failures.push_back(about_file(judgement.path, "cannot be set aside: " + set_aside_name(1) +
                                                                   " to " + set_aside_name(SET_ASIDE_NAMES) +
                                                                   " are all taken"));
        return recovery;
    }
    case Verdict::applies:
        recovery.files = judgement.contents.files.size();
        recovery.failures = roll_back_files(files, judgement.contents, directory);
        // Put back, the old bytes are of no more use; they may be as large
        // as the base, and the program goes on to read the base.
        recovery.judgement.contents = JournalContents{};
        if (!recovery.failures.empty())
            return recovery;
        break;
    case Verdict::unsealed:
        break;
    }
    IoResult removed = files.remove(judgement.path);
    if (removed.ok())
        removed = files.sync_directory(directory);
    if (!removed.ok())
        recovery.failures.push_back(about_file(judgement.path, removed.reason()));
    return recovery;
}

}  // namespace veldorin
