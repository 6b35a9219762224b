// The in-memory overlay of the file layer: nodes of bytes written over the
// real files, which are only read.
#include "platform/overlay_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "platform/dos_names.h"

namespace veldorin {

// One file as the overlay has it.
struct OverlayNode {
    std::string path;  // the path it was first reached by
    // That path made absolute as it was meant then, for reading the real
    // file again whatever the working directory has become since.
    std::string real_path;
    // Stands for a real file, reached through its identity; its identity is
    // then the real one, else one made up that no real file has.
    bool has_real = false;
    FileIdentity identity;
    // A file stood there when the overlay first reached the name, of this size.
    bool existed = false;
    std::uint64_t size_before = 0;
    // Created here: its bytes are the overlay's alone, and it may be written
    // whatever the real file's permissions.
    bool made_here = false;
    // What the file is, as a real open would tell: the real file's facts,
    // or for one made here those the running user gives a new file.
    FileFacts facts;

    bool exists = false;
    std::uint64_t size = 0;
    // The real file's bytes show below this offset where no extent lies;
    // from here on, bytes no extent holds read as zeros.
    std::uint64_t real_shows = 0;
    // Written bytes by offset: no two overlap or touch.
    std::map<std::uint64_t, std::vector<unsigned char>> extents;
    // The locks the overlay's own files hold on it, as they asked for them:
    // among themselves a write lock keeps others out, as on a real file,
    // while the real file only ever sees a reader.
    struct HeldLock {
        const void* owner;
        bool whole;  // the whole-file lock, which no record lock meets
        std::uint64_t offset, length;
        LockKind kind;
    };
    std::vector<HeldLock> locks;
};

namespace {

// No real device has this number: the identities of files made in memory.
constexpr std::uint64_t MEMORY_DEVICE = ~std::uint64_t{0};

std::pair<std::uint64_t, std::uint64_t> identity_key(const FileIdentity& identity)
{
    return {identity.device, identity.inode};
}

// Absolute, with ".", ".." and repeated or trailing slashes worked out on
// the spelling alone, so that it costs no system call beyond the one for
// the current directory.
std::string normalised(const std::string& path)
{
    std::filesystem::path p(path.empty() ? "." : path);
    if (p.is_relative()) {
        std::error_code error;
        std::filesystem::path here = std::filesystem::current_path(error);
        if (!error)
            p = here / p;
    }
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The path from the current directory on, without resolving anything in it.
std::string anchored(const std::string& path)
{
    if (!path.empty() && path.front() == '/')
        return path;
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    return error ? path : (here / path).string();
}

std::string last_component(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The directory as the real system is asked about it: "" is the current one.
std::string directory_for_asking(const std::string& path)
{
    std::string directory = directory_of(path);
    return directory.empty() ? "." : directory;
}

// The node's bytes from `offset`: extents, then what the real file still
// shows (through `real`), then zeros. Short at the node's end.
IoResult read_node(const OverlayNode& node, File* real, std::uint64_t offset, void* buffer, std::size_t count)
{
    if (count == 0)
        return IoResult::done(0);
    if (offset >= node.size)
        return IoResult::short_count(0);
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, node.size - offset));
    auto* out = static_cast<unsigned char*>(buffer);
    std::uint64_t pos = offset;
    const std::uint64_t end = offset + n;
    auto next = node.extents.upper_bound(pos);
    while (pos < end) {
        // The extent that holds pos, if one does.
        if (next != node.extents.begin()) {
            auto held = std::prev(next);
            std::uint64_t held_end = held->first + held->second.size();
            if (pos < held_end) {
                std::uint64_t stop = std::min(end, held_end);
                std::memcpy(out + (pos - offset), held->second.data() + (pos - held->first),
                            static_cast<std::size_t>(stop - pos));
                pos = stop;
                continue;
            }
        }
        // A gap up to the next extent: the real bytes, then zeros.
        std::uint64_t gap_end = next == node.extents.end() ? end : std::min(end, next->first);
        std::uint64_t real_end = std::min(gap_end, std::max(pos, node.real_shows));
        if (real_end > pos) {
            if (real == nullptr)
                return IoResult::failure(EBADF, pos - offset);
            auto want = static_cast<std::size_t>(real_end - pos);
            IoResult got = real->read_at(pos, out + (pos - offset), want);
            if (!got.ok() && got.status() != IoStatus::short_count)
                return IoResult::failure(got.error(), pos - offset + got.value());
            // A real file that shrank meanwhile reads as zeros beyond its end.
            std::memset(out + (pos - offset) + got.value(), 0, want - static_cast<std::size_t>(got.value()));
            pos = real_end;
        }
        if (gap_end > pos) {
            std::memset(out + (pos - offset), 0, static_cast<std::size_t>(gap_end - pos));
            pos = gap_end;
        }
        if (next != node.extents.end() && pos == next->first)
            ++next;
    }
    return n == count ? IoResult::done(n) : IoResult::short_count(n);
}

// `count` bytes laid over the node at `offset`, merged with every extent
// they overlap or touch. An extent that the new bytes begin in or touch
// grows in place, so that appending costs no copy of what was written before.
void write_node(OverlayNode& node, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    if (count == 0)
        return;
    const std::uint64_t end = offset + count;
    auto first = node.extents.upper_bound(offset);
    if (first != node.extents.begin()) {
        auto before = std::prev(first);
        if (before->first + before->second.size() >= offset)
            first = before;
    }
    auto last = first;
    std::uint64_t merged_end = end;
    while (last != node.extents.end() && last->first <= end) {
        merged_end = std::max<std::uint64_t>(merged_end, last->first + last->second.size());
        ++last;
    }
    if (first != node.extents.end() && first->first <= offset) {
        std::vector<unsigned char>& target = first->second;
        const std::uint64_t start = first->first;
        target.resize(static_cast<std::size_t>(merged_end - start));
        for (auto it = std::next(first); it != last; ++it)
            std::copy(it->second.begin(), it->second.end(), target.begin() + static_cast<std::ptrdiff_t>(it->first - start));
        std::copy(bytes, bytes + count, target.begin() + static_cast<std::ptrdiff_t>(offset - start));
        node.extents.erase(std::next(first), last);
    } else {
        std::vector<unsigned char> merged(static_cast<std::size_t>(merged_end - offset));
        for (auto it = first; it != last; ++it)
            std::copy(it->second.begin(), it->second.end(), merged.begin() + static_cast<std::ptrdiff_t>(it->first - offset));
        std::copy(bytes, bytes + count, merged.begin());
        node.extents.erase(first, last);
        node.extents.emplace(offset, std::move(merged));
    }
    node.size = std::max(node.size, end);
}

// Whether another of the overlay's files holds a lock that a lock of `kind`
// asked by `owner` would meet.
bool meets_held_lock(const OverlayNode& node, const void* owner, bool whole, std::uint64_t offset,
                     std::uint64_t length, LockKind kind)
{
    for (const OverlayNode::HeldLock& held : node.locks) {
        if (held.owner == owner || held.whole != whole)
            continue;
        if (held.kind == LockKind::read && kind == LockKind::read)
            continue;
        if (whole || (offset < held.offset + held.length && held.offset < offset + length))
            return true;
    }
    return false;
}

void release_locks(OverlayNode& node, const void* owner)
{
    node.locks.erase(std::remove_if(node.locks.begin(), node.locks.end(),
                                    [&](const OverlayNode::HeldLock& held) { return held.owner == owner; }),
                     node.locks.end());
}

void truncate_node(OverlayNode& node, std::uint64_t size)
{
    if (size < node.size) {
        auto it = node.extents.lower_bound(size);
        node.extents.erase(it, node.extents.end());
        if (!node.extents.empty()) {
            auto& [start, bytes] = *std::prev(node.extents.end());
            if (start + bytes.size() > size)
                bytes.resize(static_cast<std::size_t>(size - start));
        }
        node.real_shows = std::min(node.real_shows, size);
    }
    node.size = size;
}

class OverlayFile final : public File {
public:
    OverlayFile(std::string path, OverlayNode& node, OpenMode mode, std::unique_ptr<File> real)
        : File(std::move(path)), node_(node), mode_(mode), real_(std::move(real))
    {
    }

    IoResult read(void* buffer, std::size_t count) override
    {
        IoResult got = read_at(position_, buffer, count);
        position_ += got.value();
        return got;
    }
    IoResult write(const void* buffer, std::size_t count) override
    {
        if (!writable())
            return IoResult::failure(EBADF);
        std::uint64_t offset = mode_ == OpenMode::append ? node_.size : position_;
        write_node(node_, offset, static_cast<const unsigned char*>(buffer), count);
        position_ = offset + count;
        return IoResult::done(count);
    }
    IoResult seek(std::uint64_t offset) override
    {
        if (!open_)
            return IoResult::failure(EBADF);
        position_ = offset;
        return IoResult::done(offset);
    }
    IoResult seek_end() override
    {
        if (!open_)
            return IoResult::failure(EBADF);
        position_ = node_.size;
        return IoResult::done(position_);
    }
    IoResult tell() override { return open_ ? IoResult::done(position_) : IoResult::failure(EBADF); }
    IoResult read_at(std::uint64_t offset, void* buffer, std::size_t count) override
    {
        if (!open_ || mode_ == OpenMode::write || mode_ == OpenMode::append)
            return IoResult::failure(EBADF);
        return read_node(node_, real_.get(), offset, buffer, count);
    }
    IoResult write_at(std::uint64_t offset, const void* buffer, std::size_t count) override
    {
        if (!writable())
            return IoResult::failure(EBADF);
        // As pwrite() on a file opened to append: at the end, whatever offset.
        if (mode_ == OpenMode::append)
            offset = node_.size;
        write_node(node_, offset, static_cast<const unsigned char*>(buffer), count);
        return IoResult::done(count);
    }
    IoResult truncate(std::uint64_t size) override
    {
        if (!open_)
            return IoResult::failure(EBADF);
        if (!writable())
            return IoResult::failure(EINVAL);
        truncate_node(node_, size);
        return IoResult::done(size);
    }
    IoResult sync() override { return open_ ? IoResult::done() : IoResult::failure(EBADF); }
    IoResult try_lock(LockKind kind, std::uint64_t offset, std::uint64_t length) override
    {
        return lock(false, kind, offset, length);
    }
    IoResult try_lock_whole(LockKind kind) override { return lock(true, kind, 0, 0); }
    IoResult close() override
    {
        if (open_ && real_ != nullptr)
            (void)real_->close();
        if (open_)
            release_locks(node_, this);
        open_ = false;
        return IoResult::done();
    }
    ~OverlayFile() override
    {
        if (open_)
            release_locks(node_, this);
    }
    bool is_open() const override { return open_; }
    FileFacts facts() const override
    {
        FileFacts facts = node_.facts;
        facts.identity = node_.identity;
        return facts;
    }

private:
    bool writable() const { return open_ && mode_ != OpenMode::read && mode_ != OpenMode::read_unfollowed; }

    IoResult lock(bool whole, LockKind kind, std::uint64_t offset, std::uint64_t length)
    {
        if (!open_)
            return IoResult::failure(EBADF);
        if (meets_held_lock(node_, this, whole, offset, length, kind))
            return IoResult::failure(EAGAIN);
        if (real_ != nullptr) {
            IoResult real = whole ? real_->try_lock_whole(LockKind::read) : real_->try_lock(LockKind::read, offset, length);
            if (!real.ok())
                return real;
        }
        node_.locks.push_back({this, whole, offset, length, kind});
        return IoResult::done();
    }

    OverlayNode& node_;
    OpenMode mode_;
    // Read-only, for the real bytes and the lock; none for a file made here.
    std::unique_ptr<File> real_;
    std::uint64_t position_ = 0;
    bool open_ = true;
};

}  // namespace

// A path as the overlay finds it: what the real system says, and the node
// the name stands for, if the overlay has one.
struct OverlayFileSystem::Place {
    PathStatus real;
    OverlayNode* node = nullptr;
    std::string key;  // for a path that names no real file
};

OverlayFileSystem::OverlayFileSystem(FileSystem& real) : real_(real) {}

OverlayFileSystem::~OverlayFileSystem() = default;

std::string OverlayFileSystem::real_name(const std::string& path) const
{
    if (moved_here_.empty())
        return path;
    auto moved = moved_here_.find(normalised(path));
    return moved == moved_here_.end() ? path : moved->second;
}

bool OverlayFileSystem::moved_away(const std::string& path) const
{
    return !moved_away_.empty() && moved_away_.count(normalised(path)) != 0;
}

OverlayFileSystem::Place OverlayFileSystem::locate(const std::string& path)
{
    Place place;
    if (moved_away(path)) {
        // Nothing real stands under the name any more; only what was made
        // here since.
        place.real.error = ENOENT;
        place.key = normalised(path);
        auto found = by_path_.find(place.key);
        if (found != by_path_.end())
            place.node = found->second;
        return place;
    }
    place.real = real_.status(real_name(path));
    if (place.real.exists) {
        auto found = by_identity_.find(identity_key(place.real.identity));
        if (found != by_identity_.end())
            place.node = found->second;
    } else {
        place.key = normalised(path);
        auto found = by_path_.find(place.key);
        if (found != by_path_.end())
            place.node = found->second;
    }
    return place;
}

OverlayNode& OverlayFileSystem::make_node(const std::string& path)
{
    nodes_.push_back(std::make_unique<OverlayNode>());
    OverlayNode& node = *nodes_.back();
    node.path = path;
    return node;
}

OverlayNode& OverlayFileSystem::adopt(const std::string& path, const PathStatus& real)
{
    OverlayNode& node = make_node(path);
    node.has_real = true;
    node.real_path = anchored(real_name(path));
    node.identity = real.identity;
    node.facts = {real.identity, real.regular, real.owner, real.permissions};
    node.existed = node.exists = true;
    node.size_before = node.size = node.real_shows = real.size;
    by_identity_[identity_key(real.identity)] = &node;
    return node;
}

IoResult OverlayFileSystem::open(const std::string& path, OpenMode mode, std::unique_ptr<File>& file)
{
    file.reset();
    Place place = locate(path);
    OverlayNode* node = place.node;
    if (node != nullptr && !node->exists)
        return IoResult::failure(ENOENT);
    if (node == nullptr && !place.real.exists)
        return IoResult::failure(place.real.error != 0 ? place.real.error : ENOENT);
    std::unique_ptr<File> real;
    const bool unfollowed = mode == OpenMode::read_unfollowed || mode == OpenMode::update_unfollowed;
    if (node == nullptr || !node->made_here) {
        const std::string asked = real_name(path);
        const bool writing = mode != OpenMode::read && mode != OpenMode::read_unfollowed;
        if (writing && place.real.directory)
            return IoResult::failure(EISDIR);
        if (writing && !real_.may_write(asked))
            return IoResult::failure(EACCES);
        IoResult opened = real_.open(asked, unfollowed ? OpenMode::read_unfollowed : OpenMode::read, real);
        // A file that may be written but not read is opened to write or
        // append by the real system too; its real bytes are never read here.
        bool write_only = (mode == OpenMode::write || mode == OpenMode::append) && opened.error() == EACCES;
        if (!opened.ok() && !write_only)
            return opened;
        if (node == nullptr)
            node = &adopt(path, place.real);
    }
    file = std::make_unique<OverlayFile>(path, *node, mode, std::move(real));
    return IoResult::done();
}

IoResult OverlayFileSystem::create(const std::string& path, std::unique_ptr<File>& file, Sharing sharing)
{
    file.reset();
    Place place = locate(path);
    bool taken = place.node != nullptr ? place.node->exists : entry_exists(path);
    if (taken)
        return IoResult::failure(EEXIST);
    const std::string directory = directory_for_asking(path);
    PathStatus where = real_.status(directory);
    if (!where.exists)
        return IoResult::failure(where.error != 0 ? where.error : ENOENT);
    if (!where.directory)
        return IoResult::failure(ENOTDIR);
    if (!real_.may_write(directory))
        return IoResult::failure(EACCES);
    OverlayNode* node = place.node;
    if (node == nullptr) {
        node = &make_node(path);
        by_path_[place.key] = node;
    }
    if (!node->has_real)
        node->identity = FileIdentity{MEMORY_DEVICE, next_memory_inode_++};
    node->made_here = true;
    // As the running user would make it; the umask is taken to be 022.
    node->facts = {node->identity, true, static_cast<std::uint32_t>(::geteuid()),
                   sharing == Sharing::owner_only ? 0600u : 0644u};
    node->exists = true;
    node->size = node->real_shows = 0;
    node->extents.clear();
    file = std::make_unique<OverlayFile>(path, *node, OpenMode::update, nullptr);
    return IoResult::done();
}

IoResult OverlayFileSystem::remove(const std::string& path)
{
    Place place = locate(path);
    if (place.node != nullptr ? !place.node->exists : !entry_exists(path))
        return IoResult::failure(place.real.error != 0 && place.node == nullptr ? place.real.error : ENOENT);
    if (place.node == nullptr && place.real.directory)
        return IoResult::failure(EISDIR);
    if (!real_.may_write(directory_for_asking(path)))
        return IoResult::failure(EACCES);
    // A real file renamed here and now removed: the run removed it under
    // its old name, and the rename is no change of its own any more.
    std::string shown = place.node != nullptr ? place.node->path : path;
    if (moved_here_.count(normalised(path)) != 0) {
        const std::string key = normalised(path);
        for (auto move = moves_.rbegin(); move != moves_.rend(); ++move) {
            if (normalised(move->to) != key)
                continue;
            if (place.node == nullptr)
                shown = move->from;
            moves_.erase(std::next(move).base());
            break;
        }
    }
    // The node stays with the files open on it; the name now stands for a
    // node that no longer exists, which a create takes over.
    OverlayNode& gone = make_node(shown);
    if (place.node != nullptr) {
        gone.has_real = place.node->has_real;
        gone.real_path = place.node->real_path;
        gone.identity = place.node->identity;
        gone.existed = place.node->existed;
        gone.size_before = place.node->size_before;
    } else {
        // A real file (or a dangling link) the overlay had not reached yet.
        gone.has_real = place.real.exists;
        gone.real_path = anchored(real_name(path));
        gone.identity = place.real.identity;
        gone.existed = true;
        gone.size_before = place.real.exists ? place.real.size : 0;
    }
    if (place.real.exists)
        by_identity_[identity_key(place.real.identity)] = &gone;
    else
        by_path_[place.key] = &gone;
    removed_names_.insert(last_component(path));
    return IoResult::done();
}

IoResult OverlayFileSystem::rename(const std::string& from, const std::string& to)
{
    if (!entry_exists(from))
        return IoResult::failure(ENOENT);
    if (entry_exists(to))
        return IoResult::failure(EEXIST);
    const std::string target = directory_for_asking(to);
    PathStatus where = real_.status(target);
    if (!where.exists)
        return IoResult::failure(where.error != 0 ? where.error : ENOENT);
    if (!where.directory)
        return IoResult::failure(ENOTDIR);
    if (!real_.may_write(directory_for_asking(from)) || !real_.may_write(target))
        return IoResult::failure(EACCES);
    const std::string from_key = normalised(from), to_key = normalised(to);
    auto made = by_path_.find(from_key);
    if (made != by_path_.end() && made->second->exists && !moved_away(from) && moved_here_.count(from_key) == 0) {
        // A file made here: the node goes with its new name, and the old
        // name is left to a node that no longer exists.
        OverlayNode* node = made->second;
        OverlayNode& gone = make_node(node->path);
        gone.identity = node->identity;
        by_path_[from_key] = &gone;
        by_path_[to_key] = node;
        node->path = to;
        removed_names_.insert(last_component(from));
        return IoResult::done();
    }
    PathStatus moved = link_status(from);
    std::string real = anchored(real_name(from));
    moved_here_.erase(from_key);
    moved_away_.insert(from_key);
    moved_away_.erase(to_key);
    moved_here_[to_key] = real;
    removed_names_.insert(last_component(from));
    moves_.push_back({from, to, moved.size});
    return IoResult::done();
}

IoResult OverlayFileSystem::sync_directory(const std::string&)
{
    return IoResult::done();
}

IoResult OverlayFileSystem::list_directory(const std::string& directory, const NameVisitor& each)
{
    IoResult listed = real_.list_directory(directory, [&](std::string_view name) {
        if (removed_names_.count(std::string(name)) != 0 && !entry_exists(join_path(directory, std::string(name))))
            return;
        each(name);
    });
    if (!listed.ok())
        return listed;
    const std::string here = normalised(directory);
    for (const auto& [key, node] : by_path_)
        if (node->exists && normalised(directory_for_asking(key)) == here)
            each(last_component(key));
    for (const auto& [key, real] : moved_here_)
        if (normalised(directory_for_asking(key)) == here && by_path_.count(key) == 0 && entry_exists(key))
            each(last_component(key));
    return IoResult::done();
}

PathStatus OverlayFileSystem::status(const std::string& path)
{
    Place place = locate(path);
    if (place.node == nullptr)
        return place.real;
    if (!place.node->exists) {
        PathStatus missing;
        missing.error = ENOENT;
        return missing;
    }
    PathStatus status = place.real;
    if (!place.real.exists || place.node->made_here) {
        status = PathStatus{};
        status.exists = true;
        status.regular = true;
        status.any_write_bit = true;
        status.identity = place.node->identity;
        status.owner = place.node->facts.owner;
        status.permissions = place.node->facts.permissions;
    }
    status.size = place.node->size;
    return status;
}

PathStatus OverlayFileSystem::link_status(const std::string& path)
{
    Place place = locate(path);
    if (place.node != nullptr || moved_away(path))
        return status(path);
    return real_.link_status(real_name(path));
}

bool OverlayFileSystem::entry_exists(const std::string& path)
{
    Place place = locate(path);
    if (place.node != nullptr)
        return place.node->exists;
    if (moved_away(path))
        return false;
    return place.real.exists || real_.entry_exists(real_name(path));
}

bool OverlayFileSystem::may_write(const std::string& path)
{
    Place place = locate(path);
    if (place.node != nullptr && !place.node->exists)
        return false;
    if (place.node != nullptr && place.node->made_here)
        return true;
    if (moved_away(path))
        return false;
    return real_.may_write(real_name(path));
}

namespace {

// The ranges of `node` whose bytes may differ from the real file's: the
// extents, what a truncation hid of the real bytes, and all beyond the old
// end. Sorted and merged.
std::vector<ByteRange> candidate_ranges(const OverlayNode& node)
{
    std::vector<ByteRange> ranges;
    for (const auto& [start, bytes] : node.extents)
        ranges.push_back({start, bytes.size()});
    std::uint64_t old_end = node.existed ? node.size_before : 0;
    std::uint64_t hidden_end = std::min(node.size, old_end);
    if (node.real_shows < hidden_end)
        ranges.push_back({node.real_shows, hidden_end - node.real_shows});
    if (node.size > old_end)
        ranges.push_back({old_end, node.size - old_end});
    std::sort(ranges.begin(), ranges.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
    std::vector<ByteRange> merged;
    for (const ByteRange& r : ranges) {
        if (!merged.empty() && r.offset <= merged.back().offset + merged.back().length) {
            std::uint64_t end = std::max(merged.back().offset + merged.back().length, r.offset + r.length);
            merged.back().length = end - merged.back().offset;
        } else {
            merged.push_back(r);
        }
    }
    return merged;
}

// Adds [offset, offset + length) to the runs, joining the last one it touches.
void add_run(std::vector<ByteRange>& runs, std::uint64_t offset, std::uint64_t length)
{
    if (!runs.empty() && runs.back().offset + runs.back().length == offset)
        runs.back().length += length;
    else
        runs.push_back({offset, length});
}

}  // namespace

std::vector<OverlayChange> OverlayFileSystem::changes() const
{
    std::vector<const OverlayNode*> named;
    for (const auto& [key, node] : by_identity_)
        named.push_back(node);
    for (const auto& [key, node] : by_path_)
        named.push_back(node);

    std::vector<OverlayChange> changes;
    for (const OverlayNode* node : named) {
        if (!node->existed && !node->exists)
            continue;
        OverlayChange change;
        change.path = node->path;
        change.created = !node->existed && node->exists;
        change.removed = node->existed && !node->exists;
        change.size_before = node->existed ? node->size_before : 0;
        change.size_after = node->exists ? node->size : 0;
        if (node->exists) {
            std::unique_ptr<File> real;
            if (node->existed && node->has_real && !real_.open(node->real_path, OpenMode::read, real).ok())
                real.reset();
            const std::size_t chunk = 65536;
            std::vector<unsigned char> now(chunk), before(chunk);
            for (const ByteRange& range : candidate_ranges(*node)) {
                for (std::uint64_t at = range.offset; at < range.offset + range.length; at += chunk) {
                    auto count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, range.offset + range.length - at));
                    std::size_t old = 0;
                    if (real != nullptr) {
                        IoResult got = real->read_at(at, before.data(), count);
                        old = got.ok() || got.status() == IoStatus::short_count ? static_cast<std::size_t>(got.value()) : 0;
                    }
                    if (at + old > change.size_before)
                        old = static_cast<std::size_t>(std::max<std::uint64_t>(change.size_before, at) - at);
                    // Only bytes that stood before need comparing; the rest
                    // all differ, which an append of megabytes makes one run.
                    if (old > 0)
                        (void)read_node(*node, nullptr, at, now.data(), old);
                    for (std::size_t i = 0; i < old; ++i)
                        if (now[i] != before[i])
                            add_run(change.differing, at + i, 1);
                    if (count > old)
                        add_run(change.differing, at + old, count - old);
                }
            }
        }
        if (change.created || change.removed || change.size_before != change.size_after || !change.differing.empty())
            changes.push_back(std::move(change));
    }
    // A name moved: the old one gone, the new one made, with all its bytes.
    for (const Move& move : moves_) {
        OverlayChange gone;
        gone.path = move.from;
        gone.removed = true;
        gone.size_before = move.size;
        changes.push_back(gone);
        OverlayChange made;
        made.path = move.to;
        made.created = true;
        made.size_after = move.size;
        if (move.size > 0)
            made.differing.push_back({0, move.size});
        changes.push_back(made);
    }
    std::sort(changes.begin(), changes.end(),
              [](const OverlayChange& a, const OverlayChange& b) { return a.path < b.path; });
    return changes;
}

}  // namespace veldorin
