// The fixture builder: board directories from readable descriptions, and back.
#include "board_builder.h"

#include <fstream>
#include <stdexcept>

#include "bytes.h"

namespace fixture {

namespace {

// Board keeps an image of CONFIG.BBS and a list of messages; its setters change these, and write()
// encodes them into six files. The index, header and to-name files hold one record per message in
// the order added, so record i means the same message in each. Headers point into MSGTXT.BBS by
// block number, which holds only while header and text encoders split texts alike. read_base
// decodes the files by the same offsets, and snapshot with same_but_queues compares whole
// directories byte by byte.
constexpr std::size_t CONFIG_SIZE = 9711;

// Works on a copy, so the stored messages keep their 0 and each encoder derives the same numbers
// again. Given numbers 0, 0, 10, 0 come out as 1, 2, 10, 11.
std::vector<Message> numbered(const std::vector<Message>& messages)
{
    std::vector<Message> result = messages;
    std::int16_t next = 1;
    for (Message& m : result) {
        if (m.number == 0)
            m.number = next;
        // An explicit number restarts the count even downward: after 10, an explicit 4 makes the
        // next automatic number 5.
        next = static_cast<std::int16_t>(m.number + 1);
    }
    return result;
}

// Rounds up to blocks of 255 characters: 0 for an empty text, 1 for 255, 2 for 256. It must agree
// with the loop in text_bytes, or later headers would point at the wrong blocks.
std::size_t blocks_of(const std::string& text)
{
    return (text.size() + 254) / 255;
}

}  // namespace

Board::Board() : config_(CONFIG_SIZE, 0), config_size_(CONFIG_SIZE)
{
    // A board that never calls own_address has the address 2:310/4.
    own_address(2, 310, 4);
}

Board& Board::own_address(std::uint8_t zone, std::int16_t net, std::int16_t node)
{
    config_[598] = zone;
    put16(&config_[600], net);
    put16(&config_[602], node);
    return *this;
}

Board& Board::netmail_board(std::uint8_t board)
{
    config_[624] = board;
    return *this;
}

Board& Board::area(int board, const std::string& name)
{
    // Records are 39 bytes, a length byte and 38 characters: board 1 starts at 1911, board 2 at
    // 1950, and board 200 ends at 9711, the size of the image. The board must therefore be 1 to
    // 200.
    unsigned char* record = &config_[1911 + 39 * static_cast<std::size_t>(board - 1)];
    std::fill(record, record + 39, 0);
    put_pstr(record, name, 38);
    return *this;
}

Board& Board::raw_area(int board, unsigned char length, const std::string& bytes)
{
    unsigned char* record = &config_[1911 + 39 * static_cast<std::size_t>(board - 1)];
    // The length is stored as given and need not match the bytes, which is how a test gets a
    // damaged name. Bytes behind the given ones keep what an earlier call put there.
    record[0] = length;
    for (std::size_t i = 0; i < bytes.size() && 1 + i < 39; ++i)
        record[1 + i] = static_cast<unsigned char>(bytes[i]);
    return *this;
}

Board& Board::message(Message message)
{
    messages_.push_back(std::move(message));
    return *this;
}

Board& Board::config_size(std::size_t bytes)
{
    // Only remembered here and applied in config_bytes, so the image keeps its full size and the
    // setters work in any order with this one.
    config_size_ = bytes;
    return *this;
}

Board& Board::high_msg(std::int16_t value)
{
    high_msg_ = value;
    return *this;
}

std::vector<unsigned char> Board::config_bytes() const
{
    std::vector<unsigned char> bytes = config_;
    // A smaller size cuts the end off, a larger one adds zeros.
    bytes.resize(config_size_, 0);
    return bytes;
}

std::vector<unsigned char> Board::info_bytes() const
{
    // Three 16-bit values and 200 board counters make 6 + 400 = 406 bytes.
    std::vector<unsigned char> info(406, 0);
    std::int16_t low = 0, high = 0, total = 0;
    for (const Message& m : numbered(messages_)) {
        // The counters follow the index record, overrides included, so they agree with MSGIDX.BBS
        // even where the header says otherwise.
        std::int16_t number = m.index_number.value_or(m.number);
        std::uint8_t board = m.index_board.value_or(m.board);
        // A deleted message, with -1 in the index, counts neither in the totals nor for its board.
        if (number < 1)
            continue;
        if (low == 0 || number < low)
            low = number;
        if (number > high)
            high = number;
        ++total;
        // Board b's counter at offset 4 + 2b; boards outside 1 to 200 have none.
        if (board >= 1 && board <= 200) {
            unsigned char* counter = &info[4 + 2 * static_cast<std::size_t>(board)];
            put16(counter, get16(counter) + 1);
        }
    }
    put16(&info[0], low);
    // Only the highest number can be overridden; the lowest and the total still come from the
    // messages.
    put16(&info[2], high_msg_.value_or(high));
    put16(&info[4], total);
    return info;
}

std::vector<unsigned char> Board::index_bytes() const
{
    std::vector<unsigned char> bytes;
    // Deleted messages get a record too, since leaving one out would shift all later records
    // against their headers.
    for (const Message& m : numbered(messages_)) {
        unsigned char record[3];
        put16(record, m.index_number.value_or(m.number));
        record[2] = m.index_board.value_or(m.board);
        bytes.insert(bytes.end(), record, record + 3);
    }
    return bytes;
}

std::vector<unsigned char> Board::header_bytes() const
{
    std::vector<unsigned char> bytes;
    // First text block of the next message. Texts of 300 and 10 characters give starts 0 and 2
    // with counts 2 and 1.
    std::uint16_t block = 0;
    for (const Message& m : numbered(messages_)) {
        std::array<unsigned char, 187> h{};
        // The header keeps the message's own number; index_number changes only the index and the
        // counters.
        put16(&h[0], m.number);
        put16(&h[6], m.times_read);
        put16(&h[8], block);
        put16(&h[10], static_cast<std::int32_t>(blocks_of(m.text)));
        block = static_cast<std::uint16_t>(block + blocks_of(m.text));
        put16(&h[12], m.dest_net);
        put16(&h[14], m.dest_node);
        put16(&h[16], m.orig_net);
        put16(&h[18], m.orig_node);
        h[20] = m.dest_zone;
        h[21] = m.orig_zone;
        put16(&h[22], m.cost);
        h[24] = m.msg_attr;
        h[25] = m.net_attr;
        h[26] = m.board;
        // Each string takes one length byte more than its capacity, so the five fields join
        // without gaps: 27 + 6 = 33, 33 + 9 = 42, 42 + 36 = 78, 78 + 36 = 114, 114 + 73 = 187.
        put_pstr(&h[27], m.time, 5);
        put_pstr(&h[33], m.date, 8);
        put_pstr(&h[42], m.to, 35);
        put_pstr(&h[78], m.from, 35);
        put_pstr(&h[114], m.subject, 72);
        // Comes after all fields so that an override wins; an offset of 187 or more throws.
        for (const auto& [offset, value] : m.header_bytes)
            h.at(offset) = value;
        bytes.insert(bytes.end(), h.begin(), h.end());
    }
    return bytes;
}

std::vector<unsigned char> Board::to_index_bytes() const
{
    std::vector<unsigned char> headers = header_bytes();
    std::vector<unsigned char> bytes;
    // Bytes 42 to 77 are copied from the finished header, so a raw override of the to-name shows
    // up in both files.
    for (std::size_t offset = 0; offset < headers.size(); offset += 187)
        bytes.insert(bytes.end(), headers.begin() + static_cast<long>(offset + 42),
                     headers.begin() + static_cast<long>(offset + 78));
    return bytes;
}

std::vector<unsigned char> Board::text_bytes() const
{
    std::vector<unsigned char> bytes;
    for (const Message& m : messages_) {
        for (std::size_t done = 0; done < m.text.size(); done += 255) {
            // Zeroed for each block, so a short last block is padded: 300 characters give blocks
            // of 255 and 45.
            unsigned char block[256] = {};
            std::size_t chunk = std::min<std::size_t>(255, m.text.size() - done);
            block[0] = static_cast<unsigned char>(chunk);
            std::copy(m.text.begin() + static_cast<long>(done),
                      m.text.begin() + static_cast<long>(done + chunk), block + 1);
            bytes.insert(bytes.end(), block, block + 256);
        }
    }
    return bytes;
}

void Board::write(const std::filesystem::path& directory) const
{
    std::filesystem::create_directories(directory);
    write_file(directory / "CONFIG.BBS", config_bytes());
    write_file(directory / "MSGINFO.BBS", info_bytes());
    write_file(directory / "MSGIDX.BBS", index_bytes());
    write_file(directory / "MSGHDR.BBS", header_bytes());
    write_file(directory / "MSGTOIDX.BBS", to_index_bytes());
    write_file(directory / "MSGTXT.BBS", text_bytes());
}

std::vector<unsigned char> read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text_file(const std::filesystem::path& path)
{
    std::vector<unsigned char> bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

std::map<std::string, std::string> snapshot(const std::filesystem::path& dir)
{
    std::map<std::string, std::string> files;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = read_text_file(entry.path());
    return files;
}

bool same_but_queues(const std::map<std::string, std::string>& after,
                     const std::map<std::string, std::string>& finished,
                     const std::map<std::string, std::string>& before)
{
    auto others = [](std::map<std::string, std::string> files) {
        files.erase("NETMAIL.BBS");
        files.erase("ECHOMAIL.BBS");
        return files;
    };
    // Comparing the maps also compares the names, so a file too many or too few fails here.
    if (others(after) != others(finished))
        return false;
    for (const char* queue : {"NETMAIL.BBS", "ECHOMAIL.BBS"}) {
        auto now = after.find(queue);
        auto whole = finished.find(queue);
        auto then = before.find(queue);
        // An absent or unchanged queue passes at once, whatever the whole run wrote.
        if (now == after.end() || (then != before.end() && then->second == now->second))
            continue;
        if (whole == finished.end())
            return false;
        // Entries in the order the whole run has them, some perhaps missing.
        std::size_t at = 0;
        // Looks for each two-byte entry from where the last match ended. With A B C in the whole
        // run, A C passes and C A fails.
        for (std::size_t i = 0; i + 1 < now->second.size(); i += 2) {
            while (at + 1 < whole->second.size() && whole->second.compare(at, 2, now->second, i, 2) != 0)
                at += 2;
            if (at + 1 >= whole->second.size())
                return false;
            // Steps past the matched entry, so an entry found twice must also stand twice in the
            // whole run's queue.
            at += 2;
        }
        if (now->second.size() % 2 != 0)
            return false;
    }
    return true;
}

void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void write_file(const std::filesystem::path& path, const std::vector<unsigned char>& bytes)
{
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

Base read_base(const std::filesystem::path& directory)
{
    Base base;
    std::vector<unsigned char> info = read_file(directory / "MSGINFO.BBS");
    // A shorter file leaves the counters at 0 instead of failing.
    if (info.size() >= 406) {
        base.low_msg = get16(&info[0]);
        base.high_msg = get16(&info[2]);
        base.active_total = get16(&info[4]);
        for (int b = 1; b <= 200; ++b)
            base.board_active[b] = get16(&info[static_cast<std::size_t>(4 + 2 * b)]);
    }
    std::vector<unsigned char> index = read_file(directory / "MSGIDX.BBS");
    // An incomplete record at the end is ignored, here as in the headers and the to-name index.
    for (std::size_t i = 0; i + 3 <= index.size(); i += 3)
        base.index.push_back({get16(&index[i]), index[i + 2]});

    std::vector<unsigned char> texts = read_file(directory / "MSGTXT.BBS");
    std::vector<unsigned char> headers = read_file(directory / "MSGHDR.BBS");
    for (std::size_t off = 0; off + 187 <= headers.size(); off += 187) {
        Header h{};
        std::copy(headers.begin() + static_cast<long>(off),
                  headers.begin() + static_cast<long>(off + 187), h.raw.begin());
        const unsigned char* p = h.raw.data();
        h.msg_number = get16(p + 0);
        h.prev_reply = get16(p + 2);
        h.next_reply = get16(p + 4);
        h.times_read = get16(p + 6);
        h.start_block = getu16(p + 8);
        h.block_count = getu16(p + 10);
        h.dest_net = get16(p + 12);
        h.dest_node = get16(p + 14);
        h.orig_net = get16(p + 16);
        h.orig_node = get16(p + 18);
        h.dest_zone = p[20];
        h.orig_zone = p[21];
        h.cost = get16(p + 22);
        h.msg_attr = p[24];
        h.net_attr = p[25];
        h.board = p[26];
        h.post_time = get_pstr(p + 27, 5);
        h.post_date = get_pstr(p + 33, 8);
        h.to_name = get_pstr(p + 42, 35);
        h.from_name = get_pstr(p + 78, 35);
        h.subject = get_pstr(p + 114, 72);
        std::string text;
        for (std::size_t b = 0; b < h.block_count; ++b) {
            std::size_t at = (static_cast<std::size_t>(h.start_block) + b) * 256;
            // Blocks that lie beyond the end of MSGTXT.BBS end the text early, so a damaged header
            // can still be read back.
            if (at + 256 > texts.size())
                break;
            // The length byte is at most 255, so the characters stay inside their 256-byte block.
            text.append(reinterpret_cast<const char*>(&texts[at + 1]), texts[at]);
        }
        base.texts.push_back(text);
        base.headers.push_back(h);
    }
    std::vector<unsigned char> to_index = read_file(directory / "MSGTOIDX.BBS");
    for (std::size_t off = 0; off + 36 <= to_index.size(); off += 36)
        base.to_index.push_back(get_pstr(&to_index[off], 35));
    return base;
}

}  // namespace fixture
