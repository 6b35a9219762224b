// The writes of a forwarding run without a journal, and such a run cut short after any of them.
#include "landed_run.h"

#include <fstream>
#include <stdexcept>

#include "board_builder.h"
#include "bytes.h"

namespace fixture {

namespace {

using Bytes = std::vector<unsigned char>;

// Works out, without writing to disk, the writes a forwarding run would make, and replays the
// first of them on request. A Planner loads the base, then plan() adds the writes to run_ while
// new numbers, counts and index entries gather in info_ and index_, which go out whole at the end.
// make_landed_writes() needs a base in the state it was planned on, since the offsets come from
// its file sizes.
constexpr std::size_t HEADER = 187, ADDRESSEE = 36, BLOCK = 256, INDEX = 3;

Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t count)
{
    if (offset + count > bytes.size())
        throw std::runtime_error("landed run: the base holds no record there");
    return Bytes(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + count));
}

// The run's state, as it held it in memory and as the files grew.
class Planner {
public:
    // Only whole records count towards the ends of the files: a MSGTOIDX.BBS of 108 bytes holds
    // 108 / 36 = 3.
    explicit Planner(const std::filesystem::path& dir)
        : info_(read_file(dir / "MSGINFO.BBS")), index_(read_file(dir / "MSGIDX.BBS")),
          headers_(read_file(dir / "MSGHDR.BBS")), texts_(read_file(dir / "MSGTXT.BBS")),
          text_blocks_(texts_.size() / BLOCK), header_count_(headers_.size() / HEADER),
          addressee_count_(read_file(dir / "MSGTOIDX.BBS").size() / ADDRESSEE)
    {
    }

    // Moves run_ out at the end, so a Planner serves one job. headers_ and texts_ stay as loaded,
    // so an entry cannot forward a message that an earlier one appended.
    LandedRun plan(const std::vector<Forwarding>& job)
    {
        for (std::size_t f = 0; f < job.size(); ++f) {
            const Forwarding& entry = job[f];
            Bytes original = slice(headers_, entry.position * HEADER, HEADER);
            if (entry.netmail_board) {
                Bytes netmail = original;
                netmail[24] |= 0x06;
                netmail[20] = 2;  // dest_zone
                netmail[21] = 2;  // orig_zone
                put16(&netmail[12], entry.dest_net);
                put16(&netmail[14], entry.dest_node);
                put16(&netmail[16], 310);
                put16(&netmail[18], 4);
                append(f, netmail, *entry.netmail_board, "netmail");
            }
            if (entry.copy_board)
                append(f, original, *entry.copy_board, "copy");

            std::string of = " of position " + std::to_string(entry.position);
            Bytes disposed = original;
            // The index of the write about to be added: the original's header must stay the first
            // write in both branches below.
            run_.disposal_write.push_back(run_.writes.size());
            if (entry.delete_original) {
                disposed[24] = 0x01;
                write("MSGHDR.BBS", entry.position * HEADER, disposed, "deleted header" + of);
                Bytes deleted(ADDRESSEE, 0);
                put_pstr(deleted.data(), "Deleted", 35);
                write("MSGTOIDX.BBS", entry.position * ADDRESSEE, deleted, "addressee record" + of);
                std::uint8_t board = index_.at(entry.position * INDEX + 2);
                put16(&index_[entry.position * INDEX], -1);
                count(board, -1);
            } else {
                disposed[24] |= 0x80;
                write("MSGHDR.BBS", entry.position * HEADER, disposed, "kept header" + of);
            }
        }
        write("MSGINFO.BBS", 0, info_, "MSGINFO.BBS written back");
        write("MSGIDX.BBS", 0, index_, "MSGIDX.BBS written back");
        return std::move(run_);
    }

private:
    void write(const std::string& file, std::uint64_t offset, Bytes bytes, std::string what)
    {
        run_.writes.push_back({file, offset, std::move(bytes), std::move(what)});
    }

    // The total is at 4 and the count of board b at 4 + 2 * b, so board 3 is at 10; a board
    // outside 1 to 200 changes the total alone.
    void count(std::uint8_t board, int delta)
    {
        put16(&info_[4], get16(&info_[4]) + delta);
        if (board >= 1 && board <= 200)
            put16(&info_[4 + 2 * std::size_t{board}], get16(&info_[4 + 2 * std::size_t{board}]) + delta);
    }

    // The new message's text is the original's; numbers come from high_msg.
    void append(std::size_t forwarding, Bytes header, std::uint8_t board, const std::string& kind)
    {
        std::int16_t number = static_cast<std::int16_t>(get16(&info_[2]) + 1);
        put16(&info_[2], number);
        count(board, +1);
        // Read before offset 8 is overwritten with the new place: a start of 5 and 2 blocks mean
        // bytes 1280 to 1791 of the text file.
        std::size_t start = getu16(&header[8]), blocks = getu16(&header[10]);
        Bytes text = slice(texts_, start * BLOCK, blocks * BLOCK);
        put16(&header[0], number);
        put16(&header[2], 0);
        put16(&header[4], 0);
        put16(&header[8], static_cast<std::int32_t>(text_blocks_));
        header[26] = board;
        std::string of = " of the " + kind + " of forwarding " + std::to_string(forwarding);
        if (!text.empty())
            write("MSGTXT.BBS", text_blocks_ * BLOCK, text, "text" + of);
        text_blocks_ += blocks;
        // Must come after the text's write and before the header's: header_count_ and the size of
        // writes then both point at the header about to be added.
        run_.appended.push_back({forwarding, number, board, header_count_, run_.writes.size()});
        write("MSGHDR.BBS", header_count_++ * HEADER, header, "header" + of);
        write("MSGTOIDX.BBS", addressee_count_++ * ADDRESSEE, slice(header, 42, ADDRESSEE), "addressee record" + of);
        index_.push_back(static_cast<unsigned char>(number & 0xFF));
        index_.push_back(static_cast<unsigned char>((number >> 8) & 0xFF));
        index_.push_back(board);
    }

    Bytes info_, index_, headers_, texts_;
    std::size_t text_blocks_, header_count_, addressee_count_;
    LandedRun run_;
};

}  // namespace

LandedRun plan_landed_run(const std::filesystem::path& dir, const std::vector<Forwarding>& job)
{
    return Planner(dir).plan(job);
}

void make_landed_writes(const std::filesystem::path& dir, const LandedRun& run, std::size_t count, bool torn)
{
    for (std::size_t i = 0; i < count && i < run.writes.size(); ++i) {
        const LandedWrite& w = run.writes[i];
        // Only the write numbered `count` can be torn, and half is rounded down: 93 of a header's
        // 187 bytes. A `count` past the end of the list tears none.
        std::size_t bytes = torn && i + 1 == count ? w.bytes.size() / 2 : w.bytes.size();
        // Opening for reading as well keeps the old contents, where writing alone would empty the
        // file. A missing file is not created and shows up in the check below.
        std::fstream file(dir / w.file, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(w.offset));
        file.write(reinterpret_cast<const char*>(w.bytes.data()), static_cast<std::streamsize>(bytes));
        if (!file)
            throw std::runtime_error("landed run: cannot write " + w.file);
    }
}

}  // namespace fixture
