// Bases to pack and what a pack must make of them.
#include "pack_board.h"

#include <algorithm>

#include "bytes.h"

#ifndef VELDORIN_PACK_BINARY
#error "VELDORIN_PACK_BINARY must name the built veldorin-pack"
#endif

namespace fixture {

namespace {

namespace fs = std::filesystem;

// Builds a message base from a description and works out, from the same description, the files a
// pack should leave. write_pack_base() writes the messages, removed ones included, then adds
// unused text blocks, queues and lastread pointers; packed_files() builds a second Board from the
// kept messages alone and maps positions and numbers to their new values. Both take their messages
// from message_of(), so a kept text is the same on either side. After a pack has run,
// packed_files_in() reads the real files into a map of the same form.
bool removed(const PackMessage& m)
{
    return m.gone != Gone::kept;
}

std::int16_t number_of(const PackBase& base, std::size_t i)
{
    return static_cast<std::int16_t>(base.first_number + base.number_step * static_cast<int>(i));
}

// A text of its own for every message, so that a text moved to the wrong
// place shows.
std::string text_of(std::size_t i, std::size_t length)
{
    std::string text;
    // The length so far is part of each line, so the lines within one text differ too; the last is
    // cut to fit, and a length of 0 gives an empty text.
    while (text.size() < length)
        text += "Text " + std::to_string(i) + " line " + std::to_string(text.size()) + "\r";
    text.resize(length);
    return text;
}

// Low byte first; going through unsigned turns -1 into FF FF.
void set_link(Message& m, std::size_t offset, std::int16_t value)
{
    m.header_bytes[offset] = static_cast<unsigned char>(static_cast<std::uint16_t>(value) & 0xFF);
    m.header_bytes[offset + 1] = static_cast<unsigned char>(static_cast<std::uint16_t>(value) >> 8);
}

Message message_of(const PackBase& base, std::size_t i)
{
    const PackMessage& described = base.messages[i];
    Message m;
    m.number = number_of(base, i);
    m.board = described.board;
    m.to = "Reader " + std::to_string(i % 7);
    m.from = "Writer " + std::to_string(i % 5);
    m.subject = "Subject " + std::to_string(i);
    m.text = text_of(i, described.text);
    m.msg_attr = described.msg_attr;
    m.times_read = static_cast<std::int16_t>(i * 3);
    // The ways to be gone differ in where the mark is: deleted marks header and index, header_bit
    // the header alone, and index_dead and index_zero the index alone, with -1 or 0.
    switch (described.gone) {
    case Gone::kept:
        break;
    case Gone::deleted:
        m.msg_attr = 0x01;
        m.index_number = -1;
        break;
    case Gone::index_dead:
        m.index_number = -1;
        break;
    case Gone::index_zero:
        m.index_number = 0;
        break;
    case Gone::header_bit:
        m.msg_attr = static_cast<std::uint8_t>(m.msg_attr | 0x01);
        break;
    }
    if (described.reply_to != 0)
        set_link(m, 2, described.reply_to);
    if (described.next_reply != 0)
        set_link(m, 4, described.next_reply);
    return m;
}

Board empty_board()
{
    Board board;
    board.netmail_board(1).area(1, "Netmail").area(2, "General").area(3, "Sysop").area(4, "Privmail");
    return board;
}

// The highest number given out, deleted messages' included.
std::int16_t high_of(const PackBase& base)
{
    std::int16_t high = 0;
    for (std::size_t i = 0; i < base.messages.size(); ++i)
        high = std::max(high, number_of(base, i));
    return high;
}

// Two bytes for each position, low first: 300 gives 2C 01. With `odd` a single byte follows, half
// a record at the end.
std::string queue_bytes(const std::vector<std::uint16_t>& positions, bool odd)
{
    std::string bytes;
    for (std::uint16_t p : positions) {
        bytes += static_cast<char>(p & 0xFF);
        bytes += static_cast<char>(p >> 8);
    }
    if (odd)
        bytes += '\x5A';
    return bytes;
}

// Needs base.lastread to be set. A user has 200 words, so board b of user u, counted from 0, is
// word 200 * u + b - 1; a board not in the map gets 0.
std::vector<std::uint16_t> lastread_words(const PackBase& base)
{
    std::vector<std::uint16_t> words;
    for (const std::map<int, std::uint16_t>& user : *base.lastread)
        for (int board = 1; board <= 200; ++board)
            words.push_back(user.count(board) ? user.at(board) : 0);
    return words;
}

// A `part_bytes` of 5 adds 03 00 03 00 03: two whole pointers of 3 and the low byte of a third.
std::string lastread_bytes(const std::vector<std::uint16_t>& words, std::size_t part_bytes)
{
    std::string bytes = queue_bytes(words, false);
    // The part record: pointers of a user being added, the last one half.
    for (std::size_t i = 0; i < part_bytes; ++i)
        bytes += static_cast<char>(i % 2 == 0 ? 3 : 0);
    return bytes;
}

}  // namespace

void write_pack_base(const PackBase& base, const fs::path& dir)
{
    Board board = empty_board();
    for (std::size_t i = 0; i < base.messages.size(); ++i)
        board.message(message_of(base, i));
    board.high_msg(high_of(base));
    board.write(dir);

    // Unused blocks go in from the last place to the first, each moving the
    // texts behind it.
    std::vector<unsigned char> text = board.text_bytes();
    std::vector<unsigned char> headers = board.header_bytes();
    std::vector<std::pair<std::size_t, std::size_t>> unused = base.unused_blocks;
    // In this order each place still counts blocks of the layout that Board wrote, as an insertion
    // moves nothing in front of it.
    std::sort(unused.rbegin(), unused.rend());
    for (const auto& [at, count] : unused) {
        std::vector<unsigned char> blocks(count * 256, 0xEE);
        for (std::size_t b = 0; b < count; ++b)
            blocks[b * 256] = 255;
        // A place beyond the end is clamped, so its blocks are appended.
        text.insert(text.begin() + static_cast<long>(std::min(at * 256, text.size())), blocks.begin(), blocks.end());
        // Texts that start at or behind the place move: with 2 blocks put in at 9, a start of 9
        // becomes 11 and one of 8 stays. The place must therefore lie between two texts, or the
        // blocks would land inside one. The subtraction gives the size before the insertion, so
        // blocks appended at the end move no header.
        for (std::size_t h = 0; h + 187 <= headers.size(); h += 187)
            if (getu16(&headers[h + 8]) >= at && at * 256 < text.size() - blocks.size())
                put16(&headers[h + 8], getu16(&headers[h + 8]) + static_cast<std::int32_t>(count));
    }
    write_file(dir / "MSGTXT.BBS", text);
    write_file(dir / "MSGHDR.BBS", headers);
    if (base.netmail)
        write_file(dir / "NETMAIL.BBS", queue_bytes(*base.netmail, base.queues_odd_byte));
    if (base.echomail)
        write_file(dir / "ECHOMAIL.BBS", queue_bytes(*base.echomail, base.queues_odd_byte));
    if (base.lastread)
        write_file(dir / "LASTREAD.BBS", lastread_bytes(lastread_words(base), base.lastread_part_bytes));
}

std::map<std::string, std::string> packed_files(const PackBase& base, bool renumber)
{
    // The kept messages, in order, with their new positions and numbers.
    std::vector<std::size_t> kept;
    std::map<std::int16_t, std::int16_t> new_number;
    std::map<std::size_t, std::size_t> new_position;
    for (std::size_t i = 0; i < base.messages.size(); ++i) {
        if (removed(base.messages[i]))
            continue;
        // Position before the push, number after it: the first kept message gets position 0 and,
        // when renumbered, number 1.
        new_position[i] = kept.size();
        kept.push_back(i);
        new_number[number_of(base, i)] = renumber ? static_cast<std::int16_t>(kept.size()) : number_of(base, i);
    }
    Board board = empty_board();
    for (std::size_t i : kept) {
        Message m = message_of(base, i);
        if (renumber) {
            m.number = new_number[m.number];
            // A link to a message that stays follows it; any other is gone.
            for (std::size_t offset : {std::size_t{2}, std::size_t{4}}) {
                const std::int16_t link = offset == 2 ? base.messages[i].reply_to : base.messages[i].next_reply;
                set_link(m, offset, new_number.count(link) ? new_number[link] : 0);
            }
        }
        board.message(m);
    }
    // Without renumbering, the highest number stays even if its message is removed.
    board.high_msg(renumber ? static_cast<std::int16_t>(kept.size()) : high_of(base));

    std::map<std::string, std::string> files;
    auto text = [](const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); };
    files["MSGINFO.BBS"] = text(board.info_bytes());
    files["MSGIDX.BBS"] = text(board.index_bytes());
    files["MSGHDR.BBS"] = text(board.header_bytes());
    files["MSGTOIDX.BBS"] = text(board.to_index_bytes());
    files["MSGTXT.BBS"] = text(board.text_bytes());
    // Positions of removed messages, and those past the end, drop out; the rest keep their order.
    // The representative base's netmail queue of 4, 8, 3, 30 becomes 2, 5.
    auto queue = [&](const std::vector<std::uint16_t>& positions) {
        std::vector<std::uint16_t> mapped;
        for (std::uint16_t p : positions)
            if (new_position.count(p))
                mapped.push_back(static_cast<std::uint16_t>(new_position[p]));
        return queue_bytes(mapped, base.queues_odd_byte);
    };
    if (base.netmail)
        files["NETMAIL.BBS"] = queue(*base.netmail);
    if (base.echomail)
        files["ECHOMAIL.BBS"] = queue(*base.echomail);
    if (base.lastread) {
        // The part record's whole pointers are pointers like any other; its
        // odd last byte is none.
        std::vector<std::uint16_t> words = lastread_words(base);
        words.insert(words.end(), base.lastread_part_bytes / 2, 3);
        if (renumber)
            for (std::uint16_t& v : words) {
                if (v == 0)
                    continue;
                // The kept message with the highest old number not above v.
                std::uint16_t now = 0;
                // The map is sorted by old number, so the last match is the highest. With 41, 42
                // and 44 now 1, 2 and 3, a pointer of 43 becomes 2, 40 becomes 0 and 60000 becomes
                // 3.
                for (const auto& [old_number, number] : new_number)
                    if (old_number <= v)
                        now = static_cast<std::uint16_t>(number);
                v = now;
            }
        files["LASTREAD.BBS"] = queue_bytes(words, false) + (base.lastread_part_bytes % 2 != 0 ? "\x03" : "");
    }
    return files;
}

// A missing file gets no entry, just as packed_files() makes none for an unset queue, so the two
// maps can be compared whole.
std::map<std::string, std::string> packed_files_in(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const char* name : PACKED_FILES)
        if (fs::exists(dir / name))
            files[name] = read_text_file(dir / name);
    return files;
}

PackBase representative_pack_base()
{
    PackBase base;
    base.first_number = 40;
    base.messages = {
        {2, 300, Gone::deleted},       {2, 40, Gone::kept, 0, 44},  {3, 0, Gone::kept},
        {2, 600, Gone::index_dead},    {1, 255, Gone::kept, 0, 0, 0x02}, {2, 256, Gone::kept, 41, 45},
        {4, 90, Gone::header_bit},     {2, 1000, Gone::kept, 44},   {1, 20, Gone::kept, 0, 0, 0x02},
        {3, 50, Gone::index_zero},     {2, 70, Gone::kept, 46, 99, 0x20}, {2, 500, Gone::deleted},
    };
    base.unused_blocks = {{0, 1}, {9, 2}, {100, 1}};
    // Position 3 is a removed message and 30 lies past the end of the base.
    base.netmail = std::vector<std::uint16_t>{4, 8, 3, 30};
    base.echomail = std::vector<std::uint16_t>{10, 11};
    base.queues_odd_byte = true;
    // 39 is below the first number, 60000 is more than a signed 16-bit number can hold, and board
    // 200 is the last slot of a user.
    base.lastread = std::vector<std::map<int, std::uint16_t>>{
        {{2, 41}, {3, 42}},
        {{1, 48}, {2, 51}, {4, 39}},
        {{2, 46}, {200, 60000}},
    };
    return base;
}

RunResult run_pack(const fs::path& dir, const std::vector<std::string>& arguments, bool bound_by_permissions)
{
    return run_program_at(VELDORIN_PACK_BINARY, dir, arguments, bound_by_permissions);
}

RunResult run_pack(const fs::path& dir, const std::vector<std::string>& arguments, const RunOptions& options)
{
    return run_program_with(VELDORIN_PACK_BINARY, dir, arguments, options);
}

}  // namespace fixture
