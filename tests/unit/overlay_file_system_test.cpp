// The in-memory overlay of the file layer: what is written through it is
// read back through it and never reaches the disk, it refuses what the real
// system refuses, it takes every lock as a reader, and changes() names
// exactly what a run on it changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board_builder.h"
#include "in_process.h"
#include "permissions.h"
#include "platform/overlay_file_system.h"
#include "platform/posix_file_system.h"
#include "platform/whole_file.h"
#include "representative_job.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using veldorin::ByteRange;
using veldorin::FileSystem;
using veldorin::IoResult;
using veldorin::OpenMode;
using veldorin::OverlayChange;
using veldorin::OverlayFileSystem;

// The file's bytes through `files`, or "<errno N>" when it cannot be read.
std::string contents(FileSystem& files, const fs::path& path)
{
    // A failed open and a failed read both come back as a string, and nothing is expected here, so
    // a test can state a refusal as the result it wants, as it does for a removed file with
    // ENOENT.
    std::unique_ptr<veldorin::File> file;
    IoResult opened = files.open(path.string(), OpenMode::read, file);
    if (!opened.ok())
        return "<errno " + std::to_string(opened.error()) + ">";
    std::string bytes;
    IoResult got = read_whole_file(*file, bytes);
    return got.ok() ? bytes : "<errno " + std::to_string(got.error()) + ">";
}

// The check does not stop the test: a refused open is recorded as a failure and the function still
// returns. Callers dereference the result at once, so this is for paths that must open; use
// contents() or a plain open() where a refusal is the point.
std::unique_ptr<veldorin::File> opened(FileSystem& files, const fs::path& path, OpenMode mode)
{
    std::unique_ptr<veldorin::File> file;
    IoResult result = files.open(path.string(), mode, file);
    EXPECT_TRUE(result.ok()) << path << ": " << result.reason();
    return file;
}

void put(veldorin::File& file, std::uint64_t offset, const std::string& bytes)
{
    EXPECT_TRUE(file.write_at(offset, bytes.data(), bytes.size()).ok());
}

std::vector<std::string> listed(FileSystem& files, const fs::path& dir)
{
    std::vector<std::string> names;
    EXPECT_TRUE(files.list_directory(dir.string(), [&](std::string_view name) { names.emplace_back(name); }).ok());
    // The order in which a directory hands out its names is not fixed, so they are sorted before
    // whole lists are compared.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OverlayFileSystem, ChangesStayInMemoryAndShowThroughTheOverlay)
{
    fixture::TempDir dir;
    fixture::write_file(dir / "A", std::string("0123456789"));
    fixture::write_file(dir / "B", std::string(5000, 'b'));
    fixture::write_file(dir / "C", std::string("keep"));
    fixture::write_file(dir / "D", std::string("doomed"));
    fixture::write_file(dir / "F", std::string("same"));
    fs::create_directory(dir / "sub");
    // Taken before the overlay exists and compared again after all the changes, so a byte that
    // reached the disk in between shows as a difference.
    const std::map<std::string, std::string> before = fixture::snapshot(dir.path());
    veldorin::PosixFileSystem real;
    OverlayFileSystem overlay(real);

    EXPECT_EQ(contents(overlay, dir / "A"), "0123456789");
    // Opened before the writes below and kept open, so that it can show whether two open files
    // share one state or each hold their own.
    auto reader = opened(overlay, dir / "A", OpenMode::read);
    {
        auto a = opened(overlay, dir / "A", OpenMode::update);
        put(*a, 3, "xyz");
        // Writing three bytes at 3 replaced bytes and added none, so the end is still at 10. END
        // then goes to 10 up to 13, which makes the file 012xyz6789END.
        ASSERT_EQ(a->seek_end().value(), 10u);
        EXPECT_TRUE(a->write("END", 3).ok());
        EXPECT_EQ(a->tell().value(), 13u);
    }
    // A file opened before sees what was written through another.
    char seen[20] = {};
    // The buffer is longer than the file, so the count of 13 also shows that the read stops at the
    // new end.
    EXPECT_EQ(reader->read_at(0, seen, sizeof seen).value(), 13u);
    EXPECT_EQ(std::string(seen, 13), "012xyz6789END");

    auto b = opened(overlay, dir / "B", OpenMode::append);
    EXPECT_TRUE(b->write("++", 2).ok());
    EXPECT_TRUE(b->write_at(0, "--", 2).ok());  // appending whatever the offset, as pwrite() does
    // The open file is a temporary that is gone when this statement ends. The cut must outlive it,
    // as C is read back further down through a new one.
    EXPECT_TRUE(opened(overlay, dir / "C", OpenMode::update)->truncate(2).ok());
    // Writing the bytes that are already there must not count as a change: F is absent from the
    // expected list below.
    put(*opened(overlay, dir / "F", OpenMode::write), 0, "same");
    std::unique_ptr<veldorin::File> e;
    ASSERT_TRUE(overlay.create((dir / "E").string(), e, veldorin::Sharing::as_umask_allows).ok());
    put(*e, 0, "new");
    EXPECT_TRUE(overlay.remove((dir / "D").string()).ok());
    std::unique_ptr<veldorin::File> g;
    // Made and removed again within the overlay, G must leave no trace, neither in the listing nor
    // in changes().
    ASSERT_TRUE(overlay.create((dir / "G").string(), g, veldorin::Sharing::as_umask_allows).ok());
    put(*g, 0, "gone again");
    EXPECT_TRUE(overlay.remove((dir / "G").string()).ok());
    EXPECT_TRUE(overlay.sync_directory(dir.path().string()).ok());

    EXPECT_EQ(contents(overlay, dir / "A"), "012xyz6789END");
    EXPECT_EQ(contents(overlay, dir / "B"), std::string(5000, 'b') + "++--");
    EXPECT_EQ(contents(overlay, dir / "C"), "ke");
    EXPECT_EQ(contents(overlay, dir / "D"), "<errno " + std::to_string(ENOENT) + ">");
    EXPECT_EQ(contents(overlay, dir / "E"), "new");
    // The listing merges both layers: D is still on the disk but hidden, E exists in memory alone,
    // and F and sub come from the disk.
    EXPECT_EQ(listed(overlay, dir.path()), (std::vector<std::string>{"A", "B", "C", "E", "F", "sub"}));
    EXPECT_EQ(overlay.status((dir / "A").string()).size, 13u);
    // A changed file keeps the identity of the file on the disk, so code that compares identities
    // still takes it for the same file.
    EXPECT_EQ(overlay.status((dir / "A").string()).identity, real.status((dir / "A").string()).identity);
    veldorin::PathStatus made = overlay.status((dir / "E").string());
    EXPECT_TRUE(made.exists && made.regular && made.any_write_bit);
    EXPECT_EQ(made.size, 3u);
    // E has no file on the disk to take an identity from, so the path and the open file must agree
    // on one that the overlay gives.
    EXPECT_EQ(made.identity, e->identity());
    EXPECT_FALSE(overlay.status((dir / "D").string()).exists);
    EXPECT_FALSE(overlay.entry_exists((dir / "D").string()));
    EXPECT_FALSE(overlay.may_write((dir / "D").string()));
    EXPECT_TRUE(overlay.entry_exists((dir / "E").string()));
    EXPECT_TRUE(overlay.status((dir / "sub").string()).directory);

    EXPECT_EQ(fixture::snapshot(dir.path()), before);
    EXPECT_EQ(listed(real, dir.path()), (std::vector<std::string>{"A", "B", "C", "D", "F", "sub"}));

    auto path = [&](const char* name) { return (dir / name).string(); };
    // After the path come created, removed, the size before and after, and the ranges that differ.
    // Ranges lie in the new contents: A has three bytes replaced at 3 and three added at 10, while
    // C, cut from 4 to 2, has none. The list is compared as a whole, so its order by path counts
    // too.
    const std::vector<OverlayChange> expected = {
        {path("A"), false, false, 10, 13, {{3, 3}, {10, 3}}},
        {path("B"), false, false, 5000, 5004, {{5000, 4}}},
        {path("C"), false, false, 4, 2, {}},
        {path("D"), false, true, 6, 0, {}},
        {path("E"), true, false, 0, 3, {{0, 3}}},
    };
    EXPECT_EQ(overlay.changes(), expected);
}

TEST(OverlayFileSystem, ACutFileGrownAgainReadsZerosWhereItWasCut)
{
    using Step = std::function<void(veldorin::File&)>;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::string expected;
    };
    // Built from a count, because a string made from a literal would end at the first zero byte.
    const std::string zeros(10, '\0');
    // Bytes that were cut off must not come back from the file underneath when it grows. In the
    // third case 01xxxx6789 is cut to 01x, and growing it to 6 gives 01x and three zeros, neither
    // the old x's nor 345. In the last, 012345ab89 becomes 01cd45ab89 and then 01cEFGHI89, the
    // later write winning where they overlap.
    const Case cases[] = {
        {"cut, then written beyond the cut", {[](auto& f) { (void)f.truncate(4); }, [](auto& f) { put(f, 8, "Z"); }},
         "0123" + zeros.substr(0, 4) + "Z"},
        {"cut, then made longer", {[](auto& f) { (void)f.truncate(4); }, [](auto& f) { (void)f.truncate(10); }},
         "0123" + zeros.substr(0, 6)},
        {"written, cut inside what was written, made longer",
         {[](auto& f) { put(f, 2, "xxxx"); }, [](auto& f) { (void)f.truncate(3); },
          [](auto& f) { (void)f.truncate(6); }},
         "01x" + zeros.substr(0, 3)},
        {"cut to nothing, then written", {[](auto& f) { (void)f.truncate(0); }, [](auto& f) { put(f, 2, "ab"); }},
         zeros.substr(0, 2) + "ab"},
        {"made longer, then written over the end",
         {[](auto& f) { (void)f.truncate(12); }, [](auto& f) { put(f, 8, "wxyz"); }}, "01234567wxyz"},
        {"written in pieces that touch and overlap",
         {[](auto& f) { put(f, 6, "ab"); }, [](auto& f) { put(f, 2, "cd"); }, [](auto& f) { put(f, 3, "EFGHI"); }},
         "01cEFGHI89"},
    };
    veldorin::PosixFileSystem real;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        fixture::write_file(dir / "F", std::string("0123456789"));
        OverlayFileSystem overlay(real);
        auto file = opened(overlay, dir / "F", OpenMode::update);
        // The steps share one open file and build on each other; the result is then read through a
        // second one.
        for (const Step& step : c.steps)
            step(*file);
        EXPECT_EQ(contents(overlay, dir / "F"), c.expected);
        EXPECT_EQ(fixture::read_text_file(dir / "F"), "0123456789");
    }
}

TEST(OverlayFileSystem, EveryPathToAFileReachesOneNode)
{
    fixture::TempDir dir;
    fixture::write_file(dir / "A", std::string("0123456789"));
    fs::create_directory(dir / "sub");
    // L is a second name for the same inode, while S is a link that has to be followed, so
    // comparing path strings would not be enough to find that the three are one file.
    fs::create_hard_link(dir / "A", dir / "L");
    fs::create_symlink(dir / "A", dir / "S");
    veldorin::PosixFileSystem real;
    OverlayFileSystem overlay(real);

    put(*opened(overlay, dir / "S", OpenMode::update), 0, "Q");
    std::unique_ptr<veldorin::File> made;
    ASSERT_TRUE(overlay.create((dir / "N").string(), made, veldorin::Sharing::as_umask_allows).ok());
    put(*made, 0, "made");
    // Joining paths with / does not normalise them, so the overlay really is handed the "." and
    // ".." parts.
    for (const fs::path& name : {dir / "A", dir / "L", dir / "S", dir / "." / "A", dir / "sub" / ".." / "A"}) {
        SCOPED_TRACE(name.string());
        EXPECT_EQ(contents(overlay, name), "Q123456789");
    }
    // N is not on the disk, so the real system cannot resolve this spelling to a file; the overlay
    // has to find its own entry by it.
    EXPECT_EQ(contents(overlay, dir / "sub" / ".." / "N"), "made");
    // Put together as a string because the path operator would add a single separator.
    EXPECT_EQ(contents(overlay, fs::path(dir.path().string() + "//N")), "made");
    std::unique_ptr<veldorin::File> again;
    EXPECT_EQ(overlay.create((dir / "." / "N").string(), again, veldorin::Sharing::as_umask_allows).error(), EEXIST);
    std::vector<OverlayChange> changes = overlay.changes();
    // The file behind A, L and S is reported once, under S, the path it was written through; the
    // reads under its other names add nothing.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].path, (dir / "N").string());
    EXPECT_EQ(changes[1].path, (dir / "S").string());
    EXPECT_EQ(changes[1].differing, (std::vector<ByteRange>{{0, 1}}));
}

// Each case is a sequence of operations; the overlay must answer each as the
// real system answers it on a copy of the same directory.
TEST(OverlayFileSystem, RefusesWhatTheRealSystemRefuses)
{
    using Operation = std::function<IoResult(FileSystem&, const fs::path&)>;
    // The name is captured by value because the returned function outlives this call. The opened
    // file is dropped on return, so an operation leaves behind its result and what it did to the
    // directory.
    auto open_as = [](const char* name, OpenMode mode) {
        return [=](FileSystem& files, const fs::path& dir) {
            std::unique_ptr<veldorin::File> file;
            return files.open((dir / name).string(), mode, file);
        };
    };
    auto create = [](const char* name) {
        return [=](FileSystem& files, const fs::path& dir) {
            std::unique_ptr<veldorin::File> file;
            return files.create((dir / name).string(), file, veldorin::Sharing::as_umask_allows);
        };
    };
    auto remove = [](const char* name) {
        return [=](FileSystem& files, const fs::path& dir) { return files.remove((dir / name).string()); };
    };
    struct Case {
        const char* what;
        std::vector<Operation> operations;
    };
    // No expected errors stand here: the real system's answer is the expectation. Order matters
    // within a case, since later operations meet what earlier ones left, as when a file is
    // removed, missed, removed again and then made anew.
    const Case cases[] = {
        {"a missing file", {open_as("missing", OpenMode::read), open_as("missing", OpenMode::update),
                            open_as("missing", OpenMode::append), remove("missing")}},
        {"a directory", {open_as("sub", OpenMode::read), open_as("sub", OpenMode::update), remove("sub")}},
        {"a FIFO", {open_as("fifo", OpenMode::read), open_as("fifo", OpenMode::update)}},
        {"a file that exists", {create("file"), create("dangling"), create("readonly")}},
        {"a directory that is none", {create("nowhere/x"), create("file/x"), open_as("file/x", OpenMode::read)}},
        {"a read-only file", {open_as("readonly", OpenMode::read), open_as("readonly", OpenMode::update),
                              open_as("readonly", OpenMode::write), open_as("readonly", OpenMode::append)}},
        {"a write-only file", {open_as("writeonly", OpenMode::append), open_as("writeonly", OpenMode::read)}},
        {"a read-only directory", {open_as("locked/inside", OpenMode::update), create("locked/new"),
                                   remove("locked/inside")}},
        {"a file removed, then made again", {remove("file"), open_as("file", OpenMode::read), remove("file"),
                                             create("file"), open_as("file", OpenMode::update)}},
        {"a dangling link removed", {remove("dangling"), create("dangling")}},
    };
    auto set_up = [](const fs::path& dir) {
        fixture::write_file(dir / "file", std::string("file"));
        fixture::write_file(dir / "readonly", std::string("ro"));
        fs::permissions(dir / "readonly", fs::perms::owner_read | fs::perms::group_read);
        fixture::write_file(dir / "writeonly", std::string("wo"));
        fs::permissions(dir / "writeonly", fs::perms::owner_write);
        fs::create_directory(dir / "sub");
        fs::create_directory(dir / "locked");
        fixture::write_file(dir / "locked" / "inside", std::string("in"));
        // Done after the file inside was written, since without the write bit no entry can be made
        // or removed in the directory. The file inside can still be opened for update.
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        fs::create_symlink(dir / "no-such-target", dir / "dangling");
        // A failed assertion leaves this lambda alone, not the test that called it.
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    };
    auto tear_down = [](const fs::path& dir) { fs::permissions(dir / "locked", fs::perms::owner_all); };
    veldorin::PosixFileSystem real;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two directories set up alike: the real system truly changes its own, while the overlay's
        // must stay as it was.
        fixture::TempDir on_overlay, on_disk;
        set_up(on_overlay.path());
        set_up(on_disk.path());
        const std::map<std::string, std::string> before = fixture::snapshot(on_overlay.path());
        bool bound = fixture::with_permissions_binding([&] {
            OverlayFileSystem overlay(real);
            for (std::size_t k = 0; k < c.operations.size(); ++k) {
                SCOPED_TRACE("operation " + std::to_string(k + 1));
                IoResult mine = c.operations[k](overlay, on_overlay.path());
                IoResult theirs = c.operations[k](real, on_disk.path());
                EXPECT_EQ(mine.ok(), theirs.ok()) << mine.reason() << " / " << theirs.reason();
                EXPECT_EQ(mine.error(), theirs.error()) << mine.reason() << " / " << theirs.reason();
            }
        });
        // Write permission comes back before the skip below can leave the test, as an ordinary
        // user could not otherwise delete what is in the locked directory.
        tear_down(on_overlay.path());
        tear_down(on_disk.path());
        if (!bound)
            GTEST_SKIP() << "the superuser's power over file permissions cannot be given up here, and the "
                            "read-only cases need it gone";
        EXPECT_EQ(fixture::snapshot(on_overlay.path()), before);
    }
}

// Another process's view of byte 406: an open file description of its own.
class Foreign {
public:
    // Locks taken with F_OFD_SETLK belong to the open file description, not to the process. That
    // is why this one can conflict with the overlay's lock although both live in the same process;
    // classic record locks of one process never conflict with each other.
    explicit Foreign(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR)) {}
    ~Foreign() { ::close(fd_); }
    // Whether a lock of this type could be had now; it is let go at once.
    bool could_lock(short type) const
    {
        // The zeroing matters: these lock commands require l_pid to be 0.
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = 406;
        lock.l_len = 1;
        // This command does not wait, so a conflicting lock shows at once as a failure.
        if (::fcntl(fd_, F_OFD_SETLK, &lock) != 0)
            return false;
        lock.l_type = F_UNLCK;
        return ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }
    bool hold(short type) const
    {
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = 406;
        lock.l_len = 1;
        // The lock stays until the destructor closes the descriptor, so the object's scope is how
        // long it is held.
        return ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }

private:
    int fd_;
};

TEST(OverlayFileSystem, AWriteLockAskedIsAReadLockOnTheRealFile)
{
    fixture::TempDir dir;
    fixture::write_file(dir / "M", std::string(500, 'm'));
    veldorin::PosixFileSystem real;
    OverlayFileSystem overlay(real);
    auto file = opened(overlay, dir / "M", OpenMode::update);
    {
        // It waits for a writer like a reader would.
        Foreign writer(dir / "M");
        ASSERT_TRUE(writer.hold(F_WRLCK));
        // Even a read lock is refused while the writer holds the byte. The block's end closes the
        // writer, and the same request then succeeds.
        EXPECT_EQ(file->try_lock(veldorin::LockKind::write, 406, 1).error(), EAGAIN);
    }
    ASSERT_TRUE(file->try_lock(veldorin::LockKind::write, 406, 1).ok());
    Foreign other(dir / "M");
    // The two probes together tell the kind of lock: a read lock can be had, so no write lock is
    // held, and a write lock cannot, so some lock is.
    EXPECT_TRUE(other.could_lock(F_RDLCK));
    EXPECT_FALSE(other.could_lock(F_WRLCK));
    (void)file->close();
    EXPECT_TRUE(other.could_lock(F_WRLCK));

    std::unique_ptr<veldorin::File> made;
    ASSERT_TRUE(overlay.create((dir / "N").string(), made, veldorin::Sharing::as_umask_allows).ok());
    // N has no file on the disk that could be locked, and the request must still succeed.
    EXPECT_TRUE(made->try_lock(veldorin::LockKind::write, 406, 1).ok());
}

// The ground of a preview: the whole forwarder run on the overlay leaves the
// disk as it was, reads back as the real run's result and names the files
// that run changed.
TEST(OverlayFileSystem, AForwardingRunOnItReadsAsTheRealRunAndLeavesTheDisk)
{
    fixture::TempDir reference, dir;
    fixture::write_representative_job(reference.path());
    fixture::write_representative_job(dir.path());
    const std::map<std::string, std::string> before = fixture::snapshot(dir.path());
    fixture::InProcessRun done = fixture::run_in_process(reference.path());
    // Everything below measures the overlay against this run, so the test stops if it did not end
    // as expected.
    ASSERT_EQ(done.level, 1);
    const std::map<std::string, std::string> after = fixture::snapshot(reference.path());

    veldorin::PosixFileSystem real;
    OverlayFileSystem overlay(real);
    fixture::InProcessRun previewed = fixture::run_in_process(dir.path(), overlay);
    EXPECT_EQ(previewed.level, done.level);
    EXPECT_EQ(fixture::mask_stamps(previewed.console), fixture::mask_stamps(done.console));
    EXPECT_EQ(fixture::snapshot(dir.path()), before);

    // Worked out from the two snapshots alone, so that it can check changes() independently: names
    // that are new or hold other bytes, then names that are gone.
    std::set<std::string> changed;
    for (const auto& [name, bytes] : after) {
        EXPECT_EQ(contents(overlay, dir / name), bytes) << name;
        if (!before.count(name) || before.at(name) != bytes)
            changed.insert(name);
    }
    // The run removes the queue it empties.
    for (const auto& [name, bytes] : before)
        if (!after.count(name)) {
            EXPECT_FALSE(overlay.entry_exists((dir / name).string())) << name;
            changed.insert(name);
        }
    // A name in neither snapshot is passed over by both loops above, so the journal is asked for
    // by its name.
    EXPECT_FALSE(overlay.entry_exists((dir / "VELDORIN.JNL").string()));
    std::set<std::string> reported;
    for (const OverlayChange& change : overlay.changes()) {
        // Just the last part of the path is kept, so it matches a snapshot's name for files
        // directly in the job's directory.
        const std::string name = fs::path(change.path).filename().string();
        reported.insert(name);
        SCOPED_TRACE(name);
        // A file that did not exist counts as empty, which gives a created file a size before of 0
        // and makes all its bytes differ.
        const std::string old = before.count(name) ? before.at(name) : "";
        EXPECT_EQ(change.created, !before.count(name));
        EXPECT_EQ(change.removed, !after.count(name));
        // A removed file has no entry in the later snapshot, and at() would throw on it.
        if (change.removed)
            continue;
        const std::string& now = after.at(name);
        EXPECT_EQ(change.size_before, old.size());
        EXPECT_EQ(change.size_after, now.size());
        std::vector<ByteRange> differing;
        for (std::size_t i = 0; i < now.size(); ++i)
            if (i >= old.size() || old[i] != now[i]) {
                // A differing byte right behind the last range lengthens it, otherwise it starts a
                // new one, so ranges never touch. From abcd to aXYde this gives {1, 2} and {4, 1},
                // the last byte counting because it lies beyond the old end.
                if (!differing.empty() && differing.back().offset + differing.back().length == i)
                    ++differing.back().length;
                else
                    differing.push_back({i, 1});
            }
        EXPECT_EQ(change.differing, differing);
    }
    EXPECT_EQ(reported, changed);
    // Without a lower bound the comparisons would also pass for a job that changed nothing.
    EXPECT_GE(changed.size(), 4u);
}

}  // namespace
