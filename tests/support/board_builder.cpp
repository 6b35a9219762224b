// The fixture builder: board directories from readable descriptions, and back.
#include "board_builder.h"

#include <fstream>
#include <stdexcept>

#include "msgbase/endian.h"

namespace fixture {

using veldorin::read16le;
using veldorin::read_s16le;
using veldorin::write16le;
using veldorin::write_s16le;

namespace {

constexpr std::size_t CONFIG_SIZE = 9711;

void put_pstr(unsigned char* field, const std::string& text, std::size_t capacity)
{
    veldorin::cstr_to_pstr(field, text, capacity);
}

std::vector<Message> numbered(const std::vector<Message>& messages)
{
    std::vector<Message> result = messages;
    std::int16_t next = 1;
    for (Message& m : result) {
        if (m.number == 0)
            m.number = next;
        next = static_cast<std::int16_t>(m.number + 1);
    }
    return result;
}

std::size_t blocks_of(const std::string& text)
{
    return (text.size() + 254) / 255;
}

}  // namespace

Board::Board() : config_(CONFIG_SIZE, 0), config_size_(CONFIG_SIZE)
{
    own_address(2, 310, 4);
}

Board& Board::own_address(std::uint8_t zone, std::int16_t net, std::int16_t node)
{
    config_[598] = zone;
    write_s16le(&config_[600], net);
    write_s16le(&config_[602], node);
    return *this;
}

Board& Board::netmail_board(std::uint8_t board)
{
    config_[624] = board;
    return *this;
}

Board& Board::area(int board, const std::string& name)
{
    unsigned char* record = &config_[1911 + 39 * static_cast<std::size_t>(board - 1)];
    std::fill(record, record + 39, 0);
    put_pstr(record, name, 38);
    return *this;
}

Board& Board::raw_area(int board, unsigned char length, const std::string& bytes)
{
    unsigned char* record = &config_[1911 + 39 * static_cast<std::size_t>(board - 1)];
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
    bytes.resize(config_size_, 0);
    return bytes;
}

std::vector<unsigned char> Board::info_bytes() const
{
    veldorin::MsgInfoRecord info;
    std::int16_t low = 0, high = 0;
    for (const Message& m : numbered(messages_)) {
        std::int16_t number = m.index_number.value_or(m.number);
        std::uint8_t board = m.index_board.value_or(m.board);
        if (number < 1)
            continue;
        if (low == 0 || number < low)
            low = number;
        if (number > high)
            high = number;
        info.count_message(board, +1);
    }
    write_s16le(&info.bytes[0], low);
    info.set_high_msg(high_msg_.value_or(high));
    return {info.bytes.begin(), info.bytes.end()};
}

std::vector<unsigned char> Board::index_bytes() const
{
    std::vector<unsigned char> bytes;
    for (const Message& m : numbered(messages_)) {
        unsigned char record[3];
        write_s16le(record, m.index_number.value_or(m.number));
        record[2] = m.index_board.value_or(m.board);
        bytes.insert(bytes.end(), record, record + 3);
    }
    return bytes;
}

std::vector<unsigned char> Board::header_bytes() const
{
    std::vector<unsigned char> bytes;
    std::uint16_t block = 0;
    for (const Message& m : numbered(messages_)) {
        veldorin::MsgHdrRecord h;
        h.set_msg_number(m.number);
        write_s16le(&h.bytes[6], m.times_read);
        h.set_start_block(block);
        h.set_block_count(static_cast<std::uint16_t>(blocks_of(m.text)));
        block = static_cast<std::uint16_t>(block + blocks_of(m.text));
        h.set_dest_net(m.dest_net);
        h.set_dest_node(m.dest_node);
        h.set_orig_net(m.orig_net);
        h.set_orig_node(m.orig_node);
        h.set_dest_zone(m.dest_zone);
        h.set_orig_zone(m.orig_zone);
        write_s16le(&h.bytes[22], m.cost);
        h.set_msg_attr(m.msg_attr);
        h.set_net_attr(m.net_attr);
        h.set_board(m.board);
        put_pstr(&h.bytes[veldorin::MsgHdrRecord::POST_TIME], m.time, 5);
        put_pstr(&h.bytes[veldorin::MsgHdrRecord::POST_DATE], m.date, 8);
        put_pstr(&h.bytes[veldorin::MsgHdrRecord::TO_NAME], m.to, 35);
        put_pstr(&h.bytes[veldorin::MsgHdrRecord::FROM_NAME], m.from, 35);
        put_pstr(&h.bytes[veldorin::MsgHdrRecord::SUBJECT], m.subject, 72);
        for (const auto& [offset, value] : m.header_bytes)
            h.bytes.at(offset) = value;
        bytes.insert(bytes.end(), h.bytes.begin(), h.bytes.end());
    }
    return bytes;
}

std::vector<unsigned char> Board::to_index_bytes() const
{
    std::vector<unsigned char> headers = header_bytes();
    std::vector<unsigned char> bytes;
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
    if (info.size() >= 406) {
        base.low_msg = read_s16le(&info[0]);
        base.high_msg = read_s16le(&info[2]);
        base.active_total = read_s16le(&info[4]);
        for (int b = 1; b <= 200; ++b)
            base.board_active[b] = read_s16le(&info[static_cast<std::size_t>(4 + 2 * b)]);
    }
    std::vector<unsigned char> index = read_file(directory / "MSGIDX.BBS");
    for (std::size_t i = 0; i + 3 <= index.size(); i += 3)
        base.index.push_back({read_s16le(&index[i]), index[i + 2]});

    std::vector<unsigned char> texts = read_file(directory / "MSGTXT.BBS");
    std::vector<unsigned char> headers = read_file(directory / "MSGHDR.BBS");
    for (std::size_t off = 0; off + 187 <= headers.size(); off += 187) {
        Header h{};
        std::copy(headers.begin() + static_cast<long>(off),
                  headers.begin() + static_cast<long>(off + 187), h.raw.bytes.begin());
        const unsigned char* p = h.raw.bytes.data();
        h.msg_number = read_s16le(p + 0);
        h.prev_reply = read_s16le(p + 2);
        h.next_reply = read_s16le(p + 4);
        h.times_read = read_s16le(p + 6);
        h.start_block = read16le(p + 8);
        h.block_count = read16le(p + 10);
        h.dest_net = read_s16le(p + 12);
        h.dest_node = read_s16le(p + 14);
        h.orig_net = read_s16le(p + 16);
        h.orig_node = read_s16le(p + 18);
        h.dest_zone = p[20];
        h.orig_zone = p[21];
        h.cost = read_s16le(p + 22);
        h.msg_attr = p[24];
        h.net_attr = p[25];
        h.board = p[26];
        h.post_time = veldorin::pstr_to_cstr(p + 27, 5);
        h.post_date = veldorin::pstr_to_cstr(p + 33, 8);
        h.to_name = veldorin::pstr_to_cstr(p + 42, 35);
        h.from_name = veldorin::pstr_to_cstr(p + 78, 35);
        h.subject = veldorin::pstr_to_cstr(p + 114, 72);
        std::string text;
        for (std::size_t b = 0; b < h.block_count; ++b) {
            std::size_t at = (static_cast<std::size_t>(h.start_block) + b) * 256;
            if (at + 256 > texts.size())
                break;
            text.append(reinterpret_cast<const char*>(&texts[at + 1]), texts[at]);
        }
        base.texts.push_back(text);
        base.headers.push_back(h);
    }
    std::vector<unsigned char> to_index = read_file(directory / "MSGTOIDX.BBS");
    for (std::size_t off = 0; off + 36 <= to_index.size(); off += 36)
        base.to_index.push_back(veldorin::pstr_to_cstr(&to_index[off], 35));
    return base;
}

}  // namespace fixture
