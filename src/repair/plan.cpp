// The repair planner: each rule looks at the base as the rules before it left
// it, and every change it plans is made at once to that picture.
#include "repair/plan.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "baseview/check.h"
#include "baseview/message_view.h"
#include "platform/format.h"

namespace veldorin::repair {

namespace {

using std::to_string;

std::string at(std::size_t position)
{
    return "position " + to_string(position) + ": ";
}

template <typename Record>
std::vector<unsigned char> bytes_from(const Record& record)
{
    const unsigned char* p = bytes_of(record);
    return {p, p + sizeof(Record)};
}

std::vector<unsigned char> int16_bytes(std::int16_t value)
{
    little16_t field = value;
    return bytes_from(field);
}

// A header that a program cut short inside its record, made whole: the
// bytes cut away zero, and every field whose counted bytes were not all
// there written empty.
struct CompletedHeader {
    MsgHdrRecord record;
    std::vector<std::string> emptied;  // the names of the fields written empty
};

// The header from the `present` first bytes of its record, or none when they
// do not hold its number, text pointer and board (the fields before
// post_time) whole.
std::optional<CompletedHeader> complete_header(const unsigned char* part, std::size_t present)
{
    if (present < offsetof(MsgHdrRecord, post_time))
        return std::nullopt;
    unsigned char bytes[MSGHDR_RECORD_SIZE] = {};
    std::copy(part, part + std::min(present, MSGHDR_RECORD_SIZE), bytes);
    struct Field {
        const char* name;
        std::size_t offset, capacity;
    };
    using H = MsgHdrRecord;
    const Field fields[] = {
        {"post_time", offsetof(H, post_time), decltype(H::post_time)::capacity},
        {"post_date", offsetof(H, post_date), decltype(H::post_date)::capacity},
        {"to_name", offsetof(H, to_name), decltype(H::to_name)::capacity},
        {"from_name", offsetof(H, from_name), decltype(H::from_name)::capacity},
        {"subject", offsetof(H, subject), decltype(H::subject)::capacity}};
    CompletedHeader completed;
    for (const Field& f : fields) {
        const std::size_t end = f.offset + 1 + f.capacity;
        const std::size_t have = present > f.offset ? present - f.offset : 0;
        if (have >= 1 + f.capacity)
            continue;
        // Only the padding behind the characters was cut away: the text stands.
        if (have > 0 && bytes[f.offset] <= f.capacity && std::size_t{1} + bytes[f.offset] <= have)
            continue;
        std::fill(bytes + f.offset, bytes + end, 0);
        completed.emptied.push_back(f.name);
    }
    std::memcpy(&completed.record, bytes, MSGHDR_RECORD_SIZE);
    return completed;
}

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

class Planner {
public:
    Planner(const BaseImage& base, bool salvage) : base_(base), salvage_(salvage) {}

    RepairPlan plan()
    {
        if (!base_.text_file.held() && plan_reads_text(base_))
            throw Error(ErrorKind::internal, "MSGTXT.BBS: its texts are needed for the repair, but were not read");
        cut_part_records();
        if (salvage_)
            drop_index_records_beyond_headers();
        cut_forwardings_of_waiting_messages();
        index_headers_beyond_index();
        mark_deleted_headers();
        mend_addressee_records();
        recount();
        mend_queues();
        for (const std::string& problem : check_base(base_))
            plan_.damages.push_back(problem);
        return std::move(plan_);
    }

    // The base as the plan leaves it.
    const BaseImage& after() const { return base_; }

private:
    BoardFile& file(BaseFile which) { return base_.file(which); }

    void change(std::string line) { plan_.changes.push_back({std::move(line), {}}); }

    void write(int which, std::size_t offset, std::vector<unsigned char> bytes)
    {
        edited_file(base_, which).overwrite(offset, bytes);
        if (which == MSGINFO)
            decode_info(base_);
        plan_.changes.back().edits.push_back({which, FileEdit::Kind::write, offset, std::move(bytes)});
    }

    void cut(int which, std::size_t size)
    {
        edited_file(base_, which).cut(size);
        plan_.changes.back().edits.push_back({which, FileEdit::Kind::cut, size, {}});
    }

    // What a run cut short leaves at the ends of the files: part of a record
    // or of a text block. Nothing reads them; cutting them first lets the
    // rules below count whole records only.
    void cut_part_records()
    {
        for (BaseFile which : {MSGIDX, MSGHDR, MSGTOIDX, MSGTXT}) {
            BoardFile& f = file(which);
            std::size_t rest = f.trailing_bytes(BASE_RECORD_SIZES[which]);
            if (rest == 0)
                continue;
            if (which == MSGHDR && header_cut_short_kept(rest))
                continue;
            std::size_t whole = f.size() - rest;
            change(f.dos_name() + ": part " + (which == MSGTXT ? "block" : "record") + " of " +
                   count_of(rest, "byte", "bytes") + " cut off its end (" + to_string(f.size()) + " -> " +
                   to_string(whole) + " bytes)");
            cut(which, whole);
        }
    }

    // A header cut short inside its record, as a program appending it on a
    // full disk leaves it, whose number, text pointer and board are whole
    // and sound. The salvage completes it. Without the salvage it stays for
    // the salvage to complete where an index record stands for it, and is
    // cut off as any part record where none does (a run cut short before
    // it indexed the header, which the next run writes again).
    bool header_cut_short_kept(std::size_t rest)
    {
        const std::size_t position = base_.header_records();
        const std::optional<CompletedHeader> completed =
            complete_header(base_.header_file.record(position * MSGHDR_RECORD_SIZE, 1), rest);
        if (!completed || !unsound(completed->record).empty())
            return false;
        if (!salvage_)
            return headers_cut_short(base_);
        const MsgHdrRecord& h = completed->record;
        const std::size_t size = base_.header_file.size();
        change(at(position) + "MSGHDR.BBS record cut short after " + to_string(rest) + " of " +
               to_string(MSGHDR_RECORD_SIZE) + " bytes completed as header number " + to_string(h.msg_number) +
               " on board " + to_string(h.board) +
               (completed->emptied.empty() ? ", no field cut away"
                                           : ", its " + joined(completed->emptied) + " written empty") +
               " (" + to_string(size) + " -> " + to_string((position + 1) * MSGHDR_RECORD_SIZE) + " bytes)");
        write(MSGHDR, position * MSGHDR_RECORD_SIZE, bytes_from(h));
        return true;
    }

    // Index records behind the last header, as a program cut short after it
    // wrote them but not their headers leaves them: no header stands behind
    // them, so they are messages no longer, and go. The live ones are named,
    // for the sysop to know what was lost.
    void drop_index_records_beyond_headers()
    {
        const std::size_t headers = base_.header_records();
        const std::size_t indexed = base_.index_records();
        if (indexed <= headers)
            return;
        constexpr std::size_t NAMED = 5;
        std::vector<std::string> live;
        std::size_t unnamed = 0;
        for (std::size_t p = headers; p < indexed; ++p) {
            const MessageView view = view_at(base_, p);
            if (!view.live())
                continue;
            if (live.size() < NAMED)
                live.push_back("live number " + to_string(view.index->msg_number) + " on board " +
                               to_string(view.index->board));
            else
                ++unnamed;
        }
        if (unnamed > 0)
            live.push_back(to_string(unnamed) + " more live");
        const std::size_t dropped = indexed - headers;
        change("MSGIDX.BBS: " + count_of(dropped, "record", "records") + " beyond the last header dropped, " +
               (dropped == 1 ? "no header stands behind it" : "no header stands behind them") +
               (live.empty() ? (dropped == 1 ? ", not live" : ", none live") : ": " + joined(live)) + " (" +
               to_string(base_.index_file.size()) + " -> " + to_string(headers * MSGIDX_RECORD_SIZE) + " bytes)");
        cut(MSGIDX, headers * MSGIDX_RECORD_SIZE);
    }

    // Why the header cannot have an index record of its own; "" when it can.
    std::string unsound(const MsgHdrRecord& h) const
    {
        std::vector<std::string> reasons;
        if (!live_number(h.msg_number))
            reasons.push_back("its number " + to_string(h.msg_number) + " is not live");
        if (!board_in_range(h.board))
            reasons.push_back("its board " + to_string(h.board) + " is not 1 to 200");
        if (!text_within(base_, h))
            reasons.push_back("its text blocks " + to_string(h.start_block) + "+" + to_string(h.block_count) +
                              " reach beyond the " + to_string(base_.text_blocks()) +
                              " whole blocks of MSGTXT.BBS");
        std::string joined;
        for (const std::string& r : reasons)
            joined += (joined.empty() ? "" : ", ") + r;
        return joined;
    }

    // The sender, addressee, subject, date and time: what a forwarding keeps
    // of its original.
    static std::string key_of(const MsgHdrRecord& h)
    {
        // Made in one buffer: the key is asked of every indexed header.
        std::string key;
        key.reserve(5 + h.from_name.capacity + h.to_name.capacity + h.subject.capacity + h.post_date.capacity +
                    h.post_time.capacity);
        auto raw = [&key](const auto& field) {
            key.append(reinterpret_cast<const char*>(field.field()), 1 + field.capacity);
        };
        raw(h.from_name);
        raw(h.to_name);
        raw(h.subject);
        raw(h.post_date);
        raw(h.post_time);
        return key;
    }

    // A run cut short in the middle of a message leaves that message's
    // netmail or copy at the very end, beyond the index, while its original
    // still waits to be forwarded. Indexed, they would be sent again by the
    // next run, which forwards the original once more; cut off, the next run
    // forwards it once, in every way. A header counts as such a forwarding
    // when a live original that is not marked forwarded has its sender,
    // addressee, subject, date and time, and the header's text ends with the
    // original's text (the first such original in index order counts).
    //
    // Each original's text is hashed once where it lies in the image, and
    // each header's text is hashed from its end once, taking in turn every
    // length an original of its key has: a header costs its own text, never
    // the texts of all the originals it might forward.
    void cut_forwardings_of_waiting_messages()
    {
        std::size_t indexed = base_.index_records();
        std::size_t loaded = std::min(indexed, base_.header_records());
        // Only originals of a key that some header beyond the index has can
        // be forwarded by one; the texts of the others are never looked at.
        std::unordered_map<std::string, std::vector<Original>> waiting;
        for (std::size_t p = indexed; p < base_.header_records(); ++p)
            waiting.try_emplace(key_of(*view_at(base_, p).header));
        if (waiting.empty())
            return;
        for (std::size_t p = 0; p < loaded; ++p) {
            MessageView view = view_at(base_, p);
            const MsgHdrRecord& h = *view.header;
            if (view.deleted() || h.msg_number != view.index->msg_number || (h.msg_attr & ATTR_FORWARDED) != 0)
                continue;
            auto key = waiting.find(key_of(h));
            if (key != waiting.end())
                key->second.push_back(original_at(p));
        }
        for (auto& [key, originals] : waiting)
            std::sort(originals.begin(), originals.end());
        for (std::size_t p = base_.header_records(); p-- > indexed;) {
            const MsgHdrRecord h = *view_at(base_, p).header;
            auto found = waiting.find(key_of(h));
            if (found == waiting.end() || found->second.empty() || !unsound(h).empty())
                return;
            std::optional<std::size_t> original = forwarded_original(h, found->second);
            if (!original)
                return;
            change(at(p) + "header beyond the index cut off: it forwards the message at position " +
                   to_string(*original) + ", which waits to be forwarded, so the next run forwards it once");
            cut(MSGHDR, p * MSGHDR_RECORD_SIZE);
        }
    }

    // An original waiting to be forwarded, by the length and hash of its text.
    struct Original {
        std::uint64_t length;
        std::uint64_t hash;
        std::size_t position;
        bool operator<(const Original& other) const
        {
            return std::tie(length, hash, position) < std::tie(other.length, other.hash, other.position);
        }
    };

    // A polynomial hash of a text taken from its last byte to its first, so
    // that the hash of each longer end of a text follows from the shorter.
    struct TextHash {
        static constexpr std::uint64_t BASE = 0x100000001B3ull;
        std::uint64_t value = 0;
        std::uint64_t power = 1;  // BASE to the number of bytes taken

        void take(unsigned char byte)
        {
            value += (byte + 1ull) * power;
            power *= BASE;
        }
    };

    // The counted bytes of a header's blocks as MSGTXT.BBS holds them (up to
    // the first block it lacks), read where they lie, from the last byte on.
    class TextFromEnd {
    public:
        TextFromEnd(const BaseImage& base, const MsgHdrRecord& h) : file_(base.text_file), start_(h.start_block)
        {
            while (block_ < h.block_count && file_.record(start_ + block_, MSGTXT_BLOCK_SIZE) != nullptr)
                ++block_;
        }
        bool next(unsigned char& byte)
        {
            while (left_ == 0) {
                if (block_ == 0)
                    return false;
                const unsigned char* block = file_.record(start_ + --block_, MSGTXT_BLOCK_SIZE);
                bytes_ = block + 1;
                left_ = block[0];
            }
            byte = bytes_[--left_];
            return true;
        }

    private:
        const BoardFile& file_;
        std::size_t start_;
        std::size_t block_ = 0;  // the blocks not yet begun
        const unsigned char* bytes_ = nullptr;
        std::size_t left_ = 0;
    };

    Original original_at(std::size_t position) const
    {
        TextFromEnd text(base_, *view_at(base_, position).header);
        TextHash hash;
        std::uint64_t length = 0;
        for (unsigned char byte; text.next(byte); ++length)
            hash.take(byte);
        return {length, hash.value, position};
    }

    // Whether the header's text ends with the `length` bytes of the
    // original's text.
    bool ends_with(const MsgHdrRecord& h, std::uint64_t length, std::size_t original) const
    {
        TextFromEnd text(base_, h), own(base_, *view_at(base_, original).header);
        for (std::uint64_t i = 0; i < length; ++i) {
            unsigned char a = 0, b = 0;
            if (!text.next(a) || !own.next(b) || a != b)
                return false;
        }
        return true;
    }

    // The first original in index order whose text the header's text ends
    // with, among those of its key, sorted by length and hash.
    std::optional<std::size_t> forwarded_original(const MsgHdrRecord& h, const std::vector<Original>& originals) const
    {
        std::optional<std::size_t> first;
        TextFromEnd text(base_, h);
        TextHash hash;
        auto next = originals.begin();  // the first original longer than the end taken so far
        for (std::uint64_t taken = 0;; ++taken) {
            if (next->length == taken) {
                const auto longer = std::partition_point(next, originals.end(),
                                                         [&](const Original& o) { return o.length == taken; });
                const auto same = std::partition_point(next, longer, [&](const Original& o) { return o.hash < hash.value; });
                for (auto o = same; o != longer && o->hash == hash.value; ++o)
                    if ((!first || o->position < *first) && ends_with(h, taken, o->position)) {
                        first = o->position;
                        break;
                    }
                next = longer;
            }
            unsigned char byte;
            if (next == originals.end() || !text.next(byte))
                return first;
            hash.take(byte);
        }
    }

    // Headers that an interrupted run appended but never indexed. The
    // parallel files allow no gap, so an unsound header can only go when no
    // sound one stands behind it.
    void index_headers_beyond_index()
    {
        std::size_t indexed = base_.index_records();
        std::size_t headers = base_.header_records();
        std::vector<std::string> reasons;
        for (std::size_t p = indexed; p < headers; ++p)
            reasons.push_back(unsound(*view_at(base_, p).header));
        auto first_unsound = std::find_if(reasons.begin(), reasons.end(), [](const std::string& r) { return !r.empty(); });
        bool sound_behind = std::any_of(first_unsound, reasons.end(), [](const std::string& r) { return r.empty(); });
        std::size_t stop = indexed + static_cast<std::size_t>(first_unsound - reasons.begin());

        for (std::size_t p = indexed; p < stop; ++p) {
            MsgHdrRecord h = *view_at(base_, p).header;
            MsgIdxRecord record;
            record.board = h.board;
            std::string of = "header number " + to_string(h.msg_number) + " on board " + to_string(h.board);
            if (h.deleted()) {
                record.mark_deleted();
                change(at(p) + "index record added as deleted (-1) for " + of + ", which is marked deleted");
            } else {
                record.msg_number = h.msg_number;
                change(at(p) + "index record added for " + of);
            }
            write(MSGIDX, p * MSGIDX_RECORD_SIZE, bytes_from(record));
        }
        if (stop == headers)
            return;
        if (sound_behind) {
            plan_.damages.push_back(at(stop) + "header beyond the index cannot be made sound (" +
                                    reasons[stop - indexed] +
                                    "), and sound headers follow it: none from here on is indexed");
            return;
        }
        // From the end, so that each change leaves whole records behind it.
        for (std::size_t p = headers; p-- > stop;) {
            change(at(p) + "header beyond the index cut off: " + reasons[p - indexed]);
            cut(MSGHDR, p * MSGHDR_RECORD_SIZE);
        }
    }

    // A message whose header was deleted while its index record stayed live,
    // as a run cut short between the two writes leaves it. The numbers must
    // agree, or the header may belong to another message.
    void mark_deleted_headers()
    {
        std::size_t both = std::min(base_.index_records(), base_.header_records());
        for (std::size_t p = 0; p < both; ++p) {
            MessageView view = view_at(base_, p);
            if (!view.header->deleted())
                continue;
            std::int16_t number = view.index->msg_number;
            bool live_and_same = view.live() && view.header->msg_number == number;
            if (!live_and_same && number >= -1)
                continue;
            change(at(p) + "index number " + to_string(number) + " set to -1, its header is marked deleted");
            // -1 is 0xFF 0xFF. The high byte goes first, so that a repair cut
            // short between the two leaves a number below -1 under a deleted
            // header, which this rule takes up again, never a live number.
            std::size_t field = p * MSGIDX_RECORD_SIZE + offsetof(MsgIdxRecord, msg_number);
            write(MSGIDX, field + 1, {0xFF});
            write(MSGIDX, field, {0xFF});
        }
    }

    // MSGTOIDX.BBS holds each indexed header's addressee, or a marker that the
    // check accepts. Records behind the last header and the last index record
    // belong to no message; one beside an index record whose header is gone is
    // all that is left of it, and stays.
    void mend_addressee_records()
    {
        std::size_t headers = base_.header_records();
        std::size_t keep = std::max(headers, base_.index_records());
        std::size_t records = base_.to_index_records();
        if (records > keep) {
            change("MSGTOIDX.BBS: " + count_of(records - keep, "record", "records") + " beyond the last " +
                   (keep > headers ? "index record" : "header") + " cut off (" +
                   to_string(base_.to_index_file.size()) + " -> " + to_string(keep * MSGTOIDX_RECORD_SIZE) +
                   " bytes)");
            cut(MSGTOIDX, keep * MSGTOIDX_RECORD_SIZE);
        }
        std::size_t indexed = std::min(base_.index_records(), headers);
        for (std::size_t p = 0; p < indexed; ++p) {
            MessageView view = view_at(base_, p);
            if (view.to_index && addressee_record_fits(view))
                continue;
            MsgToIdxRecord from_header;
            from_header.to_name = view.header->to_name;
            std::string name = shown(string_field(view.header->to_name));
            if (!view.to_index)
                change(at(p) + "MSGTOIDX.BBS record added from the header: " + name);
            else
                change(at(p) + "MSGTOIDX.BBS record " + shown(string_field(view.to_index->to_name)) +
                       " rewritten from the header: " + name);
            write(MSGTOIDX, p * MSGTOIDX_RECORD_SIZE, bytes_from(from_header));
        }
    }

    void set_counter(std::size_t offset, const std::string& name, std::int16_t from, std::int16_t to)
    {
        change("MSGINFO.BBS " + name + ": " + to_string(from) + " -> " + to_string(to));
        write(MSGINFO, offset, int16_bytes(to));
    }

    // Last, from the index as the rules above left it. high_msg is never
    // lowered and low_msg never raised: numbers once given out stay used.
    void recount()
    {
        const LiveCount live = base_.live_count();
        const MsgInfoRecord info = base_.info;
        if (live.lowest > 0 && info.low_msg > live.lowest)
            set_counter(offsetof(MsgInfoRecord, low_msg), "low_msg", info.low_msg, live.lowest);
        if (live.highest > info.high_msg)
            set_counter(offsetof(MsgInfoRecord, high_msg), "high_msg", info.high_msg, live.highest);
        if (info.active_total != live.total)
            set_counter(offsetof(MsgInfoRecord, active_total), "active_total", info.active_total,
                        static_cast<std::int16_t>(live.total));
        for (int board = 1; board <= BOARD_COUNT; ++board) {
            long count = live.on(board);
            if (info.active_on(board) != count)
                set_counter(offsetof(MsgInfoRecord, board_active) + 2 * static_cast<std::size_t>(board - 1),
                            "board_active of board " + to_string(board), info.active_on(board),
                            static_cast<std::int16_t>(count));
        }
    }

    // The export queues, once the headers are as the repair leaves them: an
    // entry beyond MSGHDR.BBS names no message (the next post there would be
    // exported on its account), and a repeat would have the tosser export a
    // message twice. The first of repeats stays, and so does a part entry at
    // the end; entries whose header lacks the queue's bit are the board
    // software's business.
    void mend_queues()
    {
        const std::size_t headers = base_.header_records();
        for (std::size_t q = 0; q < base_.queues.size(); ++q) {
            if (!base_.queues[q].readable())
                continue;
            QueueEntries entries = queue_entries(base_.queues[q]);
            std::vector<std::uint16_t> kept;
            std::vector<bool> seen(std::size_t{1} << 16);
            std::size_t beyond = 0, repeats = 0;
            for (std::uint16_t position : entries.positions) {
                if (position >= headers) {
                    ++beyond;
                } else if (seen[position]) {
                    ++repeats;
                } else {
                    seen[position] = true;
                    kept.push_back(position);
                }
            }
            if (beyond == 0 && repeats == 0)
                continue;
            std::vector<std::string> why;
            if (beyond > 0)
                why.push_back(count_of(beyond, "entry", "entries") + " beyond the " + to_string(headers) +
                              " headers of MSGHDR.BBS");
            if (repeats > 0)
                why.push_back(count_of(repeats, "repeated entry", "repeated entries"));
            const std::size_t size_before = base_.queues[q].file.size();
            entries.positions = kept;
            const std::string bytes = entries.bytes();
            change(std::string(EXPORT_QUEUE_NAMES[q]) + ": " + why.front() + (why.size() > 1 ? " and " + why[1] : "") +
                   " dropped (" + to_string(size_before) + " -> " + to_string(bytes.size()) + " bytes)");
            write(QUEUE_FILE + static_cast<int>(q), 0, std::vector<unsigned char>(bytes.begin(), bytes.end()));
            cut(QUEUE_FILE + static_cast<int>(q), bytes.size());
        }
    }

    BaseImage base_;
    bool salvage_;
    RepairPlan plan_;
};

}  // namespace

BoardFile& edited_file(BaseImage& base, int file)
{
    if (file >= QUEUE_FILE)
        return base.queues[static_cast<std::size_t>(file - QUEUE_FILE)].file;
    return base.file(static_cast<BaseFile>(file));
}

const BoardFile& edited_file(const BaseImage& base, int file)
{
    return edited_file(const_cast<BaseImage&>(base), file);
}

const char* edited_file_name(int file)
{
    return file >= QUEUE_FILE ? EXPORT_QUEUE_NAMES[file - QUEUE_FILE] : BASE_FILE_NAMES[file];
}

bool plan_reads_text(const BaseImage& base) noexcept
{
    return base.header_records() > base.index_records() || base.header_file.trailing_bytes(MSGHDR_RECORD_SIZE) != 0 ||
           base.text_file.trailing_bytes(MSGTXT_BLOCK_SIZE) != 0;
}

RepairPlan plan_repair(const BaseImage& base, bool salvage)
{
    Planner planner(base, salvage);
    RepairPlan plan = planner.plan();
    if (!salvage && !plan.damages.empty()) {
        // What a salvage would make of the base this repair leaves.
        RepairPlan next = Planner(planner.after(), true).plan();
        for (RepairChange& change : next.changes)
            plan.salvage.changes.push_back(std::move(change.line));
        plan.salvage.damages = next.damages.size();
    }
    return plan;
}

std::vector<std::string> salvage_lines(const RepairPlan& plan)
{
    const SalvageOutlook& salvage = plan.salvage;
    if (salvage.changes.empty())
        return {};
    std::vector<std::string> lines = {
        "MSGHDR.BBS is cut short: veldorin-repair --salvage would make " +
        count_of(salvage.changes.size(), "change", "changes") +
        (salvage.damages == 0 ? ", and the base would be consistent:"
                              : ", and " + count_of(salvage.damages, "damage", "damages") + " would stay:")};
    for (const std::string& change : salvage.changes)
        lines.push_back("salvage: " + change);
    return lines;
}

std::string repair_summary(const RepairPlan& plan, bool dry_run)
{
    if (plan.nothing_to_do())
        return "summary: nothing to repair, base consistent";
    std::string line = "summary: ";
    std::size_t changes = plan.changes.size();
    if (changes == 0)
        line += "no changes";
    else
        line += count_of(changes, "change", "changes") + (dry_run ? " to make" : " made");
    if (!plan.damages.empty())
        line += ", " + count_of(plan.damages.size(), "damage", "damages") + " not repairable";
    if (dry_run && changes > 0)
        return line + " (dry run, nothing written)";
    return line + (plan.damages.empty() ? ", base consistent" : ", base inconsistent");
}

}  // namespace veldorin::repair
