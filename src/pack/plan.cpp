// The pack planner: which messages go, where the others land, and the bytes
// of every file as the pack leaves it.
#include "pack/plan.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "baseview/check.h"
#include "baseview/message_view.h"
#include "platform/dos_names.h"
#include "platform/whole_file.h"

namespace veldorin::pack {

namespace {

using std::to_string;

// Works out a pack in memory and describes it, writing nothing to disk. One walk over the index
// parts the messages into removed and kept and fixes where each kept one lands; the new content of
// each file is then built from that and compared with the old bytes to find the first change.
// plan_pack relies on pack_refusal having returned an empty string for the same arguments, since
// it narrows numbers and blocks to 16 bits. The pieces of a plan point into the loaded files and
// into the plan's own buffers, so both must outlive its use.
constexpr std::size_t NONE = static_cast<std::size_t>(-1);

// Copies the record's bytes as they lie in memory, so Record must have exactly the layout of the
// file, without padding.
template <typename Record>
void append_record(std::vector<unsigned char>& out, const Record& record)
{
    const unsigned char* bytes = bytes_of(record);
    out.insert(out.end(), bytes, bytes + sizeof(Record));
}

// Low byte first: the bytes 0x34 0x12 give 0x1234. Built byte by byte, so p needs no alignment.
std::uint16_t get_u16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Where the new content first differs from the old, and its size.
void settle(NewFile& file)
{
    const unsigned char* old = file.before->record(0, 1);
    const std::size_t old_size = file.before->size();
    std::uint64_t at = 0;
    bool found = false;
    for (const Piece& piece : file.pieces) {
        if (!found) {
            // Only the part of a piece that overlaps the old file can be compared. With an old
            // size of 100, a piece of 50 bytes at offset 80 has 20 bytes to compare.
            const std::size_t within = at < old_size ? std::min<std::size_t>(piece.count, old_size - at) : 0;
            // A piece that already lies where it will land is equal without a look at its bytes,
            // which spares reading the unmoved front of the text file.
            if (within > 0 && piece.bytes != old + at) {
                const auto mismatch = std::mismatch(piece.bytes, piece.bytes + within, old + at);
                if (mismatch.first != piece.bytes + within) {
                    file.first_change = at + static_cast<std::uint64_t>(mismatch.first - piece.bytes);
                    found = true;
                }
            }
            // Bytes past the old end count as a change. In the example of 50 bytes at 80, when the
            // 20 shared bytes are equal, the first change is at 100.
            if (!found && within < piece.count) {
                file.first_change = at + within;
                found = true;
            }
        }
        at += piece.count;
    }
    // The sum runs over all pieces, so the loop goes on after the first change is found.
    file.size_after = at;
    // The new content equals the old as far as it reaches, so the first change sits at its end:
    // what is left to do, if anything, is to cut the file there.
    if (!found)
        file.first_change = at;
}

void take_made(NewFile& file, const BoardFile& before)
{
    file.present = true;
    file.before = &before;
    if (!file.made.empty())
        file.pieces.push_back({file.made.data(), file.made.size()});
    settle(file);
}

// The kept messages' old numbers, for the mapping of last-read pointers:
// the new number of the kept message with the highest old number not above
// a pointer, 0 where none is.
class NumberMap {
public:
    void add(std::int16_t old_number, std::int16_t new_number) { pairs_.emplace_back(old_number, new_number); }
    // Must run after the last add() and before the first pointer(), whose binary search needs
    // sorted pairs.
    void done() { std::sort(pairs_.begin(), pairs_.end()); }
    std::uint16_t pointer(std::uint16_t value) const
    {
        // Finds the first pair above the pointer; the one before it is the answer. With old
        // numbers 3, 7, 9 becoming 1, 2, 3, a pointer of 8 stops at 9 and gives 2, while a pointer
        // of 2 gives 0. Both sides are compared as int, so a pointer above 32767 lies past every
        // pair and gives the last one's new number.
        auto above = std::upper_bound(pairs_.begin(), pairs_.end(), value,
                                      [](std::uint16_t v, const auto& pair) { return v < pair.first; });
        return above == pairs_.begin() ? 0 : static_cast<std::uint16_t>(std::prev(above)->second);
    }

private:
    std::vector<std::pair<std::int16_t, std::int16_t>> pairs_;
};

std::string count_of(std::size_t n, const char* one, const char* many)
{
    return to_string(n) + " " + (n == 1 ? one : many);
}

// A run is written as its start and length: 3 blocks from block 12 read "12+3".
std::string blocks(std::size_t start, std::size_t count)
{
    return to_string(start) + "+" + to_string(count);
}

// An unchanged value is printed once, a changed one as "4 -> 2".
template <typename T>
std::string from_to(T from, T to)
{
    return from == to ? to_string(from) : to_string(from) + " -> " + to_string(to);
}

std::string joined(const std::vector<std::string>& parts, const char* with)
{
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : with) + part;
    return out;
}

}  // namespace

// Below NETMAIL_QUEUE the file number indexes the base file names directly, and from there on the
// queue names by its distance. LASTREAD is picked out first, so that it reaches neither table.
const char* packed_file_name(int file)
{
    if (file == LASTREAD)
        return LASTREAD_FILE_NAME;
    if (file >= NETMAIL_QUEUE)
        return EXPORT_QUEUE_NAMES[file - NETMAIL_QUEUE];
    return BASE_FILE_NAMES[file];
}

// The default branch casts the number, so the base files must have the same values here as in
// FileRole. Reordering either enumeration would give the journal wrong roles.
FileRole packed_file_role(int file)
{
    switch (file) {
    case NETMAIL_QUEUE:
        return FileRole::netmail_queue;
    case ECHOMAIL_QUEUE:
        return FileRole::echomail_queue;
    case LASTREAD:
        return FileRole::lastread;
    default:
        return static_cast<FileRole>(file);
    }
}

SideFile read_lastread(FileSystem& files, const std::string& directory)
{
    SideFile lastread;
    DosNames names(files);
    lastread.name = names.find_entry(directory, LASTREAD_FILE_NAME);
    if (lastread.name.empty())
        return lastread;
    lastread.present = true;
    std::unique_ptr<File> file;
    IoResult got = files.open(join_path(directory, lastread.name), OpenMode::read_unfollowed, file);
    if (!got.ok())
        throw Error(ErrorKind::file, std::string(LASTREAD_FILE_NAME) + ": cannot open file: " + got.reason());
    FileBytes bytes;
    got = read_whole_file(*file, bytes);
    if (!got.ok())
        throw Error(ErrorKind::file, std::string(LASTREAD_FILE_NAME) + ": read error: " + got.reason());
    lastread.file = BoardFile(LASTREAD_FILE_NAME, std::move(bytes));
    return lastread;
}

std::string pack_refusal(const BaseImage& base, const SideFile& lastread, bool renumber)
{
    std::size_t next = 0;
    struct Seen {
        std::int16_t number;
        std::size_t position;
    };
    std::optional<Seen> previous;
    std::size_t kept = 0;
    for (std::size_t p = 0; p < base.index_records(); ++p) {
        MessageView view = view_at(base, p);
        if (view.deleted())
            continue;
        if (renumber && ++kept > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()))
            return "the message at position " + to_string(p) + " would be number " + to_string(kept) +
                   ", beyond the 32767 that 16-bit message numbers reach; pack without --renumber";
        const std::uint16_t count = view.header->block_count;
        if (next >= MAX_TEXT_BLOCKS || next + count > MAX_TEXT_BLOCKS)
            return "the kept texts share blocks, and each with a run of its own they would pass block " +
                   to_string(MAX_TEXT_BLOCKS - 1) + ", the last that 16-bit block numbers reach (at position " +
                   to_string(p) + ")";
        next += count;
        const std::int16_t number = view.index->msg_number;
        if (renumber && lastread.present && previous && number <= previous->number)
            return "number " + to_string(number) + " at position " + to_string(p) + " does not rise above number " +
                   to_string(previous->number) + " at position " + to_string(previous->position) +
                   ": numbered anew in index order, the messages would change their order by number, by "
                   "which LASTREAD.BBS tells what each user has read; pack without --renumber";
        previous = Seen{number, p};
    }
    return "";
}

namespace {

// Where the kept messages land, for the records and files that name them.
struct Landing {
    std::vector<std::size_t> new_position;  // by old position; NONE for a removed message
    std::vector<std::int16_t> new_number;   // by the old number's 16 bits
    NumberMap pointers;

    // A reply link mapped to the new number of the message it names; 0
    // links nothing.
    std::int16_t link(std::int16_t old_number) const
    {
        return old_number == 0 ? 0 : new_number[static_cast<std::uint16_t>(old_number)];
    }
};

// Who goes and who stays, in index order: each that stays takes the next
// new position, and when renumbering the next number.
void sort_out_messages(const BaseImage& base, PackPlan& plan)
{
    for (std::size_t p = 0; p < plan.messages_before; ++p) {
        MessageView view = view_at(base, p);
        const MsgHdrRecord& h = *view.header;
        if (view.deleted()) {
            plan.removed.push_back(
                {p, view.index->msg_number, h.msg_number, h.board, h.start_block, h.block_count, h.deleted()});
            continue;
        }
        KeptMessage kept;
        kept.old_position = p;
        kept.new_position = plan.kept.size();
        kept.old_number = h.msg_number;
        kept.new_number = plan.renumber ? static_cast<std::int16_t>(plan.kept.size() + 1) : h.msg_number.value();
        kept.board = h.board;
        kept.old_start = h.start_block;
        kept.block_count = h.block_count;
        kept.old_reply_to = kept.new_reply_to = h.prev_reply;
        kept.old_next_reply = kept.new_next_reply = h.next_reply;
        plan.kept.push_back(kept);
    }
}

// MSGTXT.BBS: the kept texts one after the other in index order, each
// taken from the old file where it lies; texts that already follow each
// other there are one piece.
void lay_out_texts(const BaseImage& base, PackPlan& plan)
{
    NewFile& text = plan.files[MSGTXT];
    std::size_t next_block = 0;
    for (KeptMessage& kept : plan.kept) {
        kept.new_start = static_cast<std::uint16_t>(next_block);
        if (kept.block_count > 0) {
            const unsigned char* run = base.text_file.record(kept.old_start, MSGTXT_BLOCK_SIZE);
            const std::size_t bytes = std::size_t{kept.block_count} * MSGTXT_BLOCK_SIZE;
            if (!text.pieces.empty() && text.pieces.back().bytes + text.pieces.back().count == run)
                text.pieces.back().count += bytes;
            else
                text.pieces.push_back({run, bytes});
        }
        next_block += kept.block_count;
    }
    plan.blocks_after = next_block;
    text.present = true;
    text.before = &base.text_file;
    settle(text);
}

// The runs of old blocks that no header, removed or kept, uses: the pack
// drops them with the removed texts, and tells of them.
void find_unused_blocks(PackPlan& plan)
{
    std::vector<bool> used(plan.blocks_before, false);
    auto use = [&](std::size_t start, std::size_t count) {
        std::fill(used.begin() + static_cast<std::ptrdiff_t>(start),
                  used.begin() + static_cast<std::ptrdiff_t>(start + count), true);
    };
    for (const RemovedMessage& m : plan.removed)
        use(m.start_block, m.block_count);
    for (const KeptMessage& m : plan.kept)
        use(m.old_start, m.block_count);
    for (std::size_t b = 0; b < used.size();) {
        if (used[b]) {
            ++b;
            continue;
        }
        std::size_t end = b;
        while (end < used.size() && !used[end])
            ++end;
        plan.unused.push_back({b, end - b});
        b = end;
    }
}

Landing land_kept_messages(const PackPlan& plan)
{
    Landing landing;
    landing.new_position.assign(plan.messages_before, NONE);
    landing.new_number.assign(std::size_t{1} << 16, 0);
    for (const KeptMessage& kept : plan.kept) {
        landing.new_position[kept.old_position] = kept.new_position;
        landing.new_number[static_cast<std::uint16_t>(kept.old_number)] = kept.new_number;
        landing.pointers.add(kept.old_number, kept.new_number);
    }
    landing.pointers.done();
    return landing;
}

// The index, header and addressee records of the kept messages, in index
// order; when renumbering, each header's reply links follow the numbers.
void write_kept_records(const BaseImage& base, const Landing& landing, PackPlan& plan)
{
    std::vector<unsigned char>& index = plan.files[MSGIDX].made;
    std::vector<unsigned char>& headers = plan.files[MSGHDR].made;
    std::vector<unsigned char>& addressees = plan.files[MSGTOIDX].made;
    index.reserve(plan.kept.size() * MSGIDX_RECORD_SIZE);
    headers.reserve(plan.kept.size() * MSGHDR_RECORD_SIZE);
    addressees.reserve(plan.kept.size() * MSGTOIDX_RECORD_SIZE);
    for (KeptMessage& kept : plan.kept) {
        MessageView view = view_at(base, kept.old_position);
        MsgHdrRecord h = *view.header;
        h.start_block = kept.new_start;
        if (plan.renumber) {
            kept.new_reply_to = landing.link(kept.old_reply_to);
            kept.new_next_reply = landing.link(kept.old_next_reply);
            h.msg_number = kept.new_number;
            h.prev_reply = kept.new_reply_to;
            h.next_reply = kept.new_next_reply;
        }
        MsgIdxRecord record = *view.index;
        record.msg_number = kept.new_number;
        append_record(index, record);
        append_record(headers, h);
        append_record(addressees, *view.to_index);
    }
    take_made(plan.files[MSGIDX], base.index_file);
    take_made(plan.files[MSGHDR], base.header_file);
    take_made(plan.files[MSGTOIDX], base.to_index_file);
}

// MSGINFO.BBS counted from the index the pack writes, as the check counts
// it. Without renumbering high_msg stays: numbers once given out are not
// given again, so that no program that remembers one mistakes a new message
// for an old.
void recount_counters(const BaseImage& base, PackPlan& plan)
{
    const std::vector<unsigned char>& index = plan.files[MSGIDX].made;
    const LiveCount live = count_live(index.data(), index.size() / MSGIDX_RECORD_SIZE);
    MsgInfoRecord info = base.info;
    info.low_msg = live.lowest;
    if (plan.renumber)
        info.high_msg = live.highest;
    info.set_active(live);
    auto counter = [&](const std::string& name, std::int16_t from, std::int16_t to) {
        if (from != to)
            plan.counters.push_back({name, from, to});
    };
    counter("low_msg", base.info.low_msg, info.low_msg);
    counter("high_msg", base.info.high_msg, info.high_msg);
    counter("active_total", base.info.active_total, info.active_total);
    for (int board = 1; board <= BOARD_COUNT; ++board)
        counter("board_active of board " + to_string(board), base.info.active_on(board), info.active_on(board));
    const unsigned char* old_info = base.info_file.record(0, 1);
    plan.files[MSGINFO].made.assign(old_info, old_info + base.info_file.size());
    std::memcpy(plan.files[MSGINFO].made.data(), bytes_of(info), MSGINFO_RECORD_SIZE);
    take_made(plan.files[MSGINFO], base.info_file);
}

// The export queues: positions of kept messages mapped, the others
// dropped, the order and an odd last byte kept.
void map_queues(const BaseImage& base, const Landing& landing, PackPlan& plan)
{
    for (std::size_t q = 0; q < base.queues.size(); ++q) {
        if (!base.queues[q].present)
            continue;
        QueueEntries entries = queue_entries(base.queues[q]);
        QueueReport& report = plan.queues[q];
        report.entries = entries.positions.size();
        std::vector<std::uint16_t> kept;
        for (std::uint16_t position : entries.positions) {
            if (position >= plan.messages_before) {
                ++report.beyond;
            } else if (landing.new_position[position] == NONE) {
                ++report.of_removed;
            } else {
                report.moved += landing.new_position[position] != position;
                kept.push_back(static_cast<std::uint16_t>(landing.new_position[position]));
            }
        }
        entries.positions = std::move(kept);
        const std::string bytes = entries.bytes();
        NewFile& queue = plan.files[NETMAIL_QUEUE + static_cast<int>(q)];
        queue.made.assign(bytes.begin(), bytes.end());
        take_made(queue, base.queues[q].file);
    }
}

// Every whole 16-bit pointer of LASTREAD.BBS, whatever user record it lies
// in, mapped to the new numbers; an odd last byte is no pointer and stays.
void map_lastread_pointers(const BoardFile& file, const NumberMap& pointers, PackPlan& plan)
{
    NewFile& pointers_file = plan.files[LASTREAD];
    const unsigned char* old = file.record(0, 1);
    pointers_file.made.assign(old, old + file.size());
    LastReadReport& report = plan.lastread;
    report.users = file.size() / LASTREAD_USER_SIZE;
    report.part_bytes = file.size() % LASTREAD_USER_SIZE;
    report.pointers = file.size() / 2;
    for (std::size_t at = 0; at + 2 <= file.size(); at += 2) {
        const std::uint16_t value = get_u16(old + at);
        if (value == 0)
            continue;
        const std::uint16_t now = pointers.pointer(value);
        if (now == value)
            continue;
        ++report.changed;
        pointers_file.made[at] = static_cast<unsigned char>(now & 0xFF);
        pointers_file.made[at + 1] = static_cast<unsigned char>(now >> 8);
    }
    take_made(pointers_file, file);
}

}  // namespace

PackPlan plan_pack(const BaseImage& base, const SideFile& lastread, bool renumber)
{
    PackPlan plan;
    plan.renumber = renumber;
    plan.messages_before = base.index_records();
    plan.blocks_before = base.text_blocks();
    sort_out_messages(base, plan);
    lay_out_texts(base, plan);
    find_unused_blocks(plan);
    const Landing landing = land_kept_messages(plan);
    write_kept_records(base, landing, plan);
    recount_counters(base, plan);
    map_queues(base, landing, plan);
    if (renumber && lastread.present)
        map_lastread_pointers(lastread.file, landing.pointers, plan);
    return plan;
}

// Judged by the files' bytes and not by the list of removed messages: gaps in the text, a wrong
// counter or a stale queue entry make work for a pack even when no message goes.
bool PackPlan::nothing_to_pack() const noexcept
{
    return std::none_of(files.begin(), files.end(), [](const NewFile& file) { return file.changed(); });
}

void plan_lines(const PackPlan& plan, bool dry_run, const std::function<void(const std::string&)>& line)
{
    if (plan.nothing_to_pack()) {
        line("summary: nothing to pack");
        return;
    }
    for (const RemovedMessage& m : plan.removed) {
        std::vector<std::string> why;
        if (!live_number(m.index_number))
            why.push_back("index number " + to_string(m.index_number));
        if (m.marked_deleted)
            why.push_back("marked deleted");
        line("remove: position " + to_string(m.position) + ": number " + to_string(m.header_number) +
             " on board " + to_string(m.board) + ", text blocks " + blocks(m.start_block, m.block_count) + ": " +
             joined(why, ", "));
    }
    for (const UnusedBlocks& run : plan.unused)
        line("unused: text blocks " + blocks(run.start, run.count) + ", used by no header");
    for (const KeptMessage& m : plan.kept) {
        if (!m.changes())
            continue;
        std::string text = "keep: position " + from_to(m.old_position, m.new_position) + ", number " +
                           from_to(m.old_number, m.new_number) + " on board " + to_string(m.board) +
                           ", text blocks " + blocks(m.old_start, m.block_count);
        if (m.new_start != m.old_start)
            text += " -> " + blocks(m.new_start, m.block_count);
        if (m.old_reply_to != m.new_reply_to)
            text += ", reply-to " + from_to(m.old_reply_to, m.new_reply_to);
        if (m.old_next_reply != m.new_next_reply)
            text += ", next reply " + from_to(m.old_next_reply, m.new_next_reply);
        line(text);
    }
    for (const CounterChange& c : plan.counters)
        line("counter: MSGINFO.BBS " + c.name + ": " + from_to(c.from, c.to));
    for (std::size_t q = 0; q < plan.queues.size(); ++q) {
        const NewFile& file = plan.files[NETMAIL_QUEUE + static_cast<int>(q)];
        if (!file.changed())
            continue;
        const QueueReport& r = plan.queues[q];
        std::vector<std::string> parts;
        if (r.of_removed > 0)
            parts.push_back(count_of(r.of_removed, "entry", "entries") + " of removed messages dropped");
        if (r.beyond > 0)
            parts.push_back(count_of(r.beyond, "entry", "entries") + " beyond the " +
                            to_string(plan.messages_before) + " headers of MSGHDR.BBS dropped");
        if (r.moved > 0)
            parts.push_back(count_of(r.moved, "entry", "entries") + " moved to new positions");
        line("queue: " + std::string(EXPORT_QUEUE_NAMES[q]) + ": " + joined(parts, ", ") + " (" +
             to_string(file.before->size()) + " -> " + to_string(file.size_after) + " bytes)");
    }
    if (plan.files[LASTREAD].changed()) {
        const LastReadReport& r = plan.lastread;
        std::string users = count_of(r.users, "user", "users");
        if (r.part_bytes > 0)
            users += " and a part record of " + count_of(r.part_bytes, "byte", "bytes");
        line("lastread: LASTREAD.BBS: " + users + ", " + to_string(r.changed) + " of " + to_string(r.pointers) +
             " pointers changed to new numbers");
    }
    std::string summary = "summary: " + to_string(plan.removed.size()) + " of " +
                          count_of(plan.messages_before, "message", "messages") + " removed, MSGTXT.BBS " +
                          to_string(plan.blocks_before) + " -> " + to_string(plan.blocks_after) + " blocks, ";
    if (!plan.renumber)
        summary += "numbers kept";
    else if (plan.kept.empty())
        summary += "no message left to number";
    else
        summary += "numbered 1 to " + to_string(plan.kept.size());
    line(summary + (dry_run ? " (dry run, nothing written)" : ", base packed"));
}

}  // namespace veldorin::pack
