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

// An absolute path, or one within the board directory, without "." or
// ".." among its parts: the only ways a journal names an export file.
bool plain_path(const std::string& path)
{
    if (path.empty())
        return false;
    const std::string rooted = path.front() == '/' ? path : "/" + path;
    for (std::size_t at = 0; at != std::string::npos; at = rooted.find('/', at + 1)) {
        const std::string& path = rooted;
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

// What one file a journal names is now, beside what the journal recorded.
struct EntryVerdict {
    enum class Kind : std::uint8_t {
        fits,         // the file it was written for, as it recorded it
        gone,         // gone since (or made anew by this program): nothing to put back
        another_file, // another file, but holding what the journal recorded (a board copied or moved)
        unknown_file, // another file, of which the journal recorded nothing to tell it by (it was empty)
        changed,      // not what the journal recorded: the journal does not describe it
        unusable,     // missing, a link, not a regular file, unreadable, or named wrongly
    };
    Kind kind = Kind::fits;
    std::string reason;
    bool rolls_back() const { return kind == Kind::fits || kind == Kind::gone; }
};

EntryVerdict verdict(EntryVerdict::Kind kind, std::string reason = {})
{
    return {kind, std::move(reason)};
}

bool made_here(const JudgeOptions& options, const FileIdentity& identity)
{
    return std::find(options.made_by_this_run.begin(), options.made_by_this_run.end(), identity) !=
           options.made_by_this_run.end();
}

// Judges one file entry of a journal; fills `path` with where the rollback
// finds the file. The fingerprint is taken with every range the journal
// holds put back, as the rollback would put them.
EntryVerdict judge_entry(FileSystem& files, DosNames& names, const std::string& directory,
                         const JournalContents& contents, const JournalContents::FileEntry& entry, std::uint32_t id,
                         const JudgeOptions& options, std::string& path)
{
    using Kind = EntryVerdict::Kind;
    if (entry.role == FileRole::export_file) {
        if (!plain_path(entry.path))
            return verdict(Kind::unusable, "it names " + entry.path + ", which is no export file's path");
        path = entry.path;
    } else {
        const char* dos_name = board_file_name(entry.role);
        if (entry.path.find('/') != std::string::npos || to_upper_ascii(entry.path) != dos_name)
            return verdict(Kind::unusable, "it names " + entry.path + " as " + dos_name);
        std::string found = names.find_entry(directory, dos_name);
        // A queue removed since (by a tosser) leaves nothing to put back.
        const bool queue = entry.role == FileRole::netmail_queue || entry.role == FileRole::echomail_queue;
        if (found.empty() && (entry.absent || queue))
            return verdict(Kind::gone);
        if (found.empty())
            return verdict(Kind::unusable, std::string(dos_name) + " is not in the board directory");
        path = found;
    }
    // An export file within the board directory is named from it, so that a
    // board copied or moved takes its export files along.
    const bool from_directory = entry.role != FileRole::export_file || path.front() != '/';
    const std::string where = from_directory ? join_path(directory, path) : path;
    // A base file is judged as the file its link leads to, which is what the
    // run opened and journaled; its identity must still be the journal's.
    const bool follow = follows_links(entry.role);
    PathStatus status = follow ? files.status(where) : files.link_status(where);
    if (entry.absent)
        return status.symlink || !status.regular ? verdict(Kind::unusable, shown(where) + " is not a regular file")
                                                 : verdict(Kind::fits);
    // An export file removed since the crash, or made anew by this very
    // program for its FILE item, holds nothing of the run cut short.
    if (!status.exists && entry.role == FileRole::export_file && status.error == ENOENT)
        return verdict(Kind::gone);
    if (status.exists && entry.role == FileRole::export_file && made_here(options, status.identity))
        return verdict(Kind::gone);
    if (status.symlink)
        return verdict(Kind::unusable, shown(where) + " is a symbolic link");
    if (!status.regular)
        return verdict(Kind::unusable, shown(where) + " is not a regular file");
    const bool same_file = status.identity.device == entry.device && status.identity.inode == entry.inode;
    // Bytes the file no longer reaches must come back from the journal (a
    // repair cuts files, and keeps what it cuts away); were they to come
    // back as zeros, the rollback would make up a file that never was.
    if (status.size < entry.size && !covered(contents, id, status.size, entry.size))
        return verdict(Kind::changed, shown(where) + " is shorter than when the run began (" +
                                          count_of(status.size, "byte", "bytes") + ", then " +
                                          std::to_string(entry.size) + ")");
    if (entry.tail_length > 0) {
        std::unique_ptr<File> file;
        IoResult opened = files.open(where, follow ? OpenMode::read : OpenMode::read_unfollowed, file);
        if (!opened.ok())
            return verdict(Kind::unusable, shown(where) + ": " + opened.reason());
        const std::uint64_t start = entry.size - entry.tail_length;
        std::vector<unsigned char> tail(entry.tail_length);
        IoResult read = file->read_at(start, tail.data(), tail.size());
        if (!read.ok() && read.status() != IoStatus::short_count)
            return verdict(Kind::unusable, shown(where) + ": " + read.reason());
        for (auto it = contents.old_bytes.rbegin(); it != contents.old_bytes.rend(); ++it) {
            if (it->file != id)
                continue;
            const std::uint64_t from = std::max(start, it->offset);
            const std::uint64_t to = std::min<std::uint64_t>(entry.size, it->offset + it->bytes.size());
            if (from < to)
                std::copy(it->bytes.begin() + static_cast<long>(from - it->offset),
                          it->bytes.begin() + static_cast<long>(to - it->offset),
                          tail.begin() + static_cast<long>(from - start));
        }
        if (tail_checksum(tail.data(), tail.size()) != entry.tail_checksum)
            return verdict(Kind::changed, shown(where) + " was changed since the run began");
    }
    if (!same_file) {
        // Another file that holds what the journal recorded is the same
        // file copied; without a fingerprint to say so (it was empty) it
        // cannot be told from another.
        const std::string reason = shown(where) + " is another file than the one it was written for";
        return verdict(entry.tail_length > 0 ? Kind::another_file : Kind::unknown_file, reason);
    }
    return verdict(Kind::fits);
}

JournalJudgement set_aside(JournalJudgement judgement, std::string reason, bool unsafe = false)
{
    judgement.verdict = Verdict::set_aside;
    judgement.reason = std::move(reason);
    judgement.unsafe = unsafe;
    return judgement;
}

JournalJudgement held(JournalJudgement judgement, std::string reason)
{
    judgement.verdict = Verdict::held;
    judgement.reason = std::move(reason);
    return judgement;
}

// Whether the files a journal names all hold what it recorded, whatever
// their identities: the journal describes these files, even where the board
// was copied or moved. A journal that names none describes nothing.
bool fingerprints_match(FileSystem& files, DosNames& names, const std::string& directory,
                        const JournalContents& contents, const std::vector<JournalContents::FileEntry>& named,
                        const JudgeOptions& options)
{
    bool any = false;
    for (std::uint32_t id = 0; id < named.size(); ++id) {
        std::string path;
        const EntryVerdict entry = judge_entry(files, names, directory, contents, named[id], id, options, path);
        if (entry.kind == EntryVerdict::Kind::changed || entry.kind == EntryVerdict::Kind::unusable)
            return false;
        any = any || entry.kind == EntryVerdict::Kind::fits || entry.kind == EntryVerdict::Kind::another_file;
    }
    return any;
}

// Whether every file a journal names is exactly as it recorded it: its
// size, its fingerprint, and every range of old bytes it holds. Only then
// was the journal cut short before anything it was to protect changed.
bool still_as_recorded(FileSystem& files, DosNames& names, const std::string& directory,
                       const JournalContents& contents, const JudgeOptions& options)
{
    for (std::uint32_t id = 0; id < contents.files.size(); ++id) {
        const JournalContents::FileEntry& entry = contents.files[id];
        // Fingerprint and shape first, with nothing put back.
        JournalContents plain;
        std::string path;
        const EntryVerdict verdict = judge_entry(files, names, directory, plain, entry, id, options, path);
        if (verdict.kind == EntryVerdict::Kind::gone)
            continue;
        if (verdict.kind != EntryVerdict::Kind::fits)
            return false;
        if (entry.absent) {
            // A file the run would have made is there: it made it.
            const std::string where = join_path(directory, path.empty() ? entry.path : path);
            if (files.entry_exists(where))
                return false;
            continue;
        }
        const bool from_directory = entry.role != FileRole::export_file || path.front() != '/';
        const std::string where = from_directory ? join_path(directory, path) : path;
        const bool follow = follows_links(entry.role);
        std::unique_ptr<File> file;
        if (!files.open(where, follow ? OpenMode::read : OpenMode::read_unfollowed, file).ok())
            return false;
        IoResult size = file->seek_end();
        if (!size.ok() || size.value() != entry.size)
            return false;
        for (const JournalContents::OldBytes& old : contents.old_bytes) {
            if (old.file != id || old.offset >= entry.size)
                continue;
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::uint64_t>(old.bytes.size(), entry.size - old.offset));
            std::vector<unsigned char> now(count);
            IoResult read = file->read_at(old.offset, now.data(), count);
            if (!read.ok() || !std::equal(now.begin(), now.end(), old.bytes.begin()))
                return false;
        }
    }
    return true;
}

}  // namespace

JournalJudgement judge_journal(FileSystem& files, const std::string& directory, const JudgeOptions& options)
{
    JournalJudgement judgement;
    DosNames own_names(files);
    DosNames& names = options.names != nullptr ? *options.names : own_names;
    if (options.path.empty()) {
        judgement.name = names.find_entry(directory, JOURNAL_FILE_NAME);
        if (judgement.name.empty())
            return judgement;
        judgement.path = join_path(directory, judgement.name);
    } else {
        judgement.path = options.path;
        judgement.name = judgement.path.substr(judgement.path.find_last_of('/') + 1);
        if (!files.entry_exists(judgement.path)) {
            judgement.verdict = Verdict::set_aside;
            judgement.reason = "it cannot be looked at: " + IoResult::failure(ENOENT).reason();
            return judgement;
        }
    }
    judgement.verdict = Verdict::applies;

    // Whose it is and who may change it, in the manner of a server that
    // trusts a key file only when it is the user's own and private to them.
    // A journal that fails this may still be the true record of a run cut
    // short on these very files: it is read all the same, to tell.
    std::string distrust;
    PathStatus status = files.link_status(judgement.path);
    const bool link = status.symlink;
    if (link) {
        distrust = "it is a symbolic link";
        status = files.status(judgement.path);
    }
    if (!status.exists)
        return set_aside(judgement,
                         link ? distrust : "it cannot be looked at: " + IoResult::failure(status.error).reason());
    // Only a regular file holds a journal's bytes.
    if (!status.regular)
        return set_aside(judgement, "it is not a regular file");
    std::unique_ptr<File> file;
    IoResult opened = files.open(judgement.path, link ? OpenMode::read : OpenMode::read_unfollowed, file);
    // What cannot be read cannot be told from a run's record: it stays.
    if (!opened.ok())
        return held(judgement, "it cannot be read: " + opened.reason());
    const FileFacts facts = file->facts();
    const auto user = static_cast<std::uint32_t>(::geteuid());
    if (facts.owner != user && distrust.empty())
        distrust = "it belongs to user " + std::to_string(facts.owner) + ", not to user " + std::to_string(user) +
                   " who runs this program";
    std::string bytes;
    IoResult read = read_whole_file(*file, bytes);
    if (!read.ok())
        return held(judgement, "it cannot be read: " + read.reason());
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
    if ((facts.permissions & 022) != 0 && distrust.empty())
        distrust = "its group or others may write it";
    if (options.vouched)
        distrust.clear();
    // Cut short within its header, it names nothing it could protect: only
    // a power cut while its first bytes were written leaves one.
    if (decoded.headless) {
        if (!distrust.empty())
            return set_aside(judgement, distrust);
        judgement.verdict = Verdict::unsealed;
        return judgement;
    }
    PathStatus here = files.status(directory.empty() ? "." : directory);
    const bool this_directory = here.exists && here.identity.device == decoded.contents.directory_device &&
                                here.identity.inode == decoded.contents.directory_inode;
    const bool matching =
        fingerprints_match(files, names, directory, decoded.contents, decoded.named_files, options);
    // One that shows it describes other files (another board directory, and
    // files that hold something else) is no record of these.
    if (!this_directory && !matching)
        return set_aside(judgement, "it was written in another board directory");
    if (!distrust.empty())
        return held(judgement, distrust);
    if (decoded.damaged)
        return held(judgement, "it is damaged: a batch it sealed no longer reads whole, so what it would put "
                               "back cannot be known");
    if (!decoded.sealed) {
        // Cut short before it protected anything: harmless only while the
        // files are still as it recorded them. A seal damaged since, or a
        // journal cut short after it was complete, leaves files that are not.
        if (still_as_recorded(files, names, directory, decoded.read_contents, options)) {
            judgement.verdict = Verdict::unsealed;
            return judgement;
        }
        if (!options.vouched)
            return held(judgement, "it has no whole seal, yet the files it names are no longer as it recorded "
                                   "them: its last seal may be damaged, or the journal cut short after the run "
                                   "changed them");
    }
    // The sysop vouches for all that reads whole, a last batch whose seal
    // was damaged included.
    if (options.vouched)
        decoded.contents = decoded.read_contents;
    for (std::uint32_t id = 0; id < decoded.contents.files.size(); ++id) {
        std::string path;
        JournalContents::FileEntry& entry = decoded.contents.files[id];
        const EntryVerdict verdict =
            judge_entry(files, names, directory, decoded.contents, entry, id, options, path);
        switch (verdict.kind) {
        case EntryVerdict::Kind::fits:
            break;
        case EntryVerdict::Kind::gone:
            entry.gone = true;
            break;
        case EntryVerdict::Kind::another_file:
            // Copied or moved with the board: the same bytes under new
            // identities, which the sysop may vouch for.
            if (!options.vouched)
                return held(judgement, verdict.reason + ", but holds what it recorded: the board was copied or "
                                                        "moved since the run was cut short");
            entry.device = 0;
            entry.inode = 0;
            break;
        case EntryVerdict::Kind::unknown_file:
            // With the board copied, an empty file of it was copied too; in
            // its own directory the journal knows nothing of such a file.
            if (this_directory && !options.vouched)
                return set_aside(judgement, verdict.reason);
            if (!options.vouched)
                return held(judgement, verdict.reason + ": the board was copied or moved since the run was cut short");
            entry.device = 0;
            entry.inode = 0;
            break;
        case EntryVerdict::Kind::changed:
        case EntryVerdict::Kind::unusable:
            return set_aside(judgement, verdict.reason);
        }
        if (!path.empty())
            entry.path = path;
    }
    if (!this_directory && !options.vouched)
        return held(judgement, "it was written in another board directory, but the files it names hold what it "
                               "recorded: the board was copied or moved since the run was cut short");
    judgement.contents = std::move(decoded.contents);
    return judgement;
}

std::string check_problem(const JournalJudgement& judged)
{
    switch (judged.verdict) {
    case Verdict::none:
        break;
    case Verdict::applies:
        return judged.name + " is left by a run, repair or pack that was cut short; the next run of veldorin, "
                             "veldorin-repair or veldorin-pack rolls it back";
    case Verdict::unsealed:
        return judged.name + " is left by a run, repair or pack that was cut short before it changed "
                             "anything; the next run of veldorin, veldorin-repair or veldorin-pack removes it";
    case Verdict::held:
        return judged.name + " is not rolled back, " + judged.reason +
               ": it may be the record of a run that was cut short, and veldorin, veldorin-repair and "
               "veldorin-pack stop while it is there (veldorin-repair --apply-journal or --discard-journal "
               "ends that)";
    case Verdict::set_aside:
        return judged.name + " is not rolled back by the next run, " + judged.reason +
               ": veldorin, veldorin-repair and veldorin-pack set it aside and leave the base as it is" +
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
    case Verdict::held:
    case Verdict::none:
        break;
    }
    return "";
}

std::string JournalRecovery::complaint() const
{
    if (failures.empty())
        return "";
    // A journal that could not be set aside says so in its own line.
    if (judgement.verdict == Verdict::set_aside)
        return failures.front();
    return judgement.name + ": cannot roll back: " + failures.front();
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
    case Verdict::held:
        notes.push_back(held_note("this run stops"));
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
    return !failures.empty() || judgement.verdict == Verdict::held ||
           (judgement.verdict == Verdict::set_aside && judgement.unsafe);
}

std::string JournalRecovery::held_note(const std::string& stopped) const
{
    // The commands as the sysop can type them where they stand: a journal in
    // another directory than the current one takes that directory along, as
    // the board the repair works on.
    const std::string where = directory_of(judgement.path);
    std::string journal = shell_word(judgement.path);
    if (!where.empty()) {
        journal += ' ';
        journal += shell_word(where);
    }
    return about_file(judgement.path, "not rolled back: " + judgement.reason +
                                          "; it may be the record of a run that was cut short, whose changes stay "
                                          "in the base, so " +
                                          stopped + ", as every run does while it is there: veldorin-repair "
                                                    "--apply-journal " +
                                          journal +
                                          " rolls it back once you vouch for it, veldorin-repair --discard-journal " +
                                          journal +
                                          " removes it (a message that run had in hand may then be forwarded "
                                          "again)");
}

std::string JournalRecovery::unsafe_note(const std::string& stopped, const std::string& run_again) const
{
    return "the base may hold a run that was cut short, so " + stopped +
           ": look at it with veldorin-dump --check and bring it back in step with veldorin-repair, then " +
           run_again;
}

JournalRecovery recover_journal(FileSystem& files, const std::string& directory, const JudgeOptions& options)
{
    JournalRecovery recovery;
    recovery.judgement = judge_journal(files, directory, options);
    const JournalJudgement& judgement = recovery.judgement;
    if (options.vouched && (judgement.verdict == Verdict::held || judgement.verdict == Verdict::set_aside)) {
        recovery.failures.push_back(about_file(judgement.path, "cannot be applied: " + judgement.reason));
        return recovery;
    }
    switch (judgement.verdict) {
    case Verdict::none:
    case Verdict::held:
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
        recovery.failures = roll_back_files(files, judgement.contents, directory, &recovery.changed);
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
