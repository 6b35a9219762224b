// Builds board directories (CONFIG.BBS and the five message base files) from readable descriptions, and reads them back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <array>

namespace fixture {

struct Message {
    std::int16_t number = 0;           // 0: the next number after the previous message
    std::uint8_t board = 1;
    std::string from = "Sysop";
    std::string to = "John Doe";
    std::string subject = "Hello";
    std::string date = "12-23-26";
    std::string time = "14:30";
    std::uint8_t msg_attr = 0;
    std::uint8_t net_attr = 0;
    std::string text = "Hello John.\r";
    std::int16_t times_read = 0;
    std::int16_t cost = 0;
    std::uint8_t orig_zone = 0, dest_zone = 0;
    std::int16_t orig_net = 0, orig_node = 0, dest_net = 0, dest_node = 0;
    // Index record overrides (a deleted message's -1, a damaged board ...).
    std::optional<std::int16_t> index_number;
    std::optional<std::uint8_t> index_board;
    // Raw header byte overrides, applied last: offset -> byte.
    std::map<std::size_t, unsigned char> header_bytes;
};

class Board {
public:
    Board();

    Board& own_address(std::uint8_t zone, std::int16_t net, std::int16_t node);
    Board& netmail_board(std::uint8_t board);
    Board& area(int board, const std::string& name);
    // A raw length byte and bytes for a board record of CONFIG.BBS.
    Board& raw_area(int board, unsigned char length, const std::string& bytes);
    Board& message(Message message);
    Board& config_size(std::size_t bytes);

    // The counters written to MSGINFO.BBS; computed from the messages unless set.
    Board& high_msg(std::int16_t value);

    std::vector<unsigned char> config_bytes() const;
    std::vector<unsigned char> info_bytes() const;
    std::vector<unsigned char> index_bytes() const;
    std::vector<unsigned char> header_bytes() const;
    std::vector<unsigned char> to_index_bytes() const;
    std::vector<unsigned char> text_bytes() const;

    // Writes CONFIG.BBS and the five MSG*.BBS files into `directory`.
    void write(const std::filesystem::path& directory) const;

    const std::vector<Message>& messages() const { return messages_; }

private:
    std::vector<unsigned char> config_;
    std::size_t config_size_;
    std::vector<Message> messages_;
    std::optional<std::int16_t> high_msg_;
};

// A message base as read back from a directory, decoded.
struct Header {
    std::int16_t msg_number, prev_reply, next_reply, times_read;
    std::uint16_t start_block, block_count;
    std::int16_t dest_net, dest_node, orig_net, orig_node;
    std::uint8_t dest_zone, orig_zone;
    std::int16_t cost;
    std::uint8_t msg_attr, net_attr, board;
    std::string post_time, post_date, to_name, from_name, subject;
    std::array<unsigned char, 187> raw;
};

struct IndexRecord {
    std::int16_t msg_number;
    std::uint8_t board;
};

struct Base {
    std::int16_t low_msg = 0, high_msg = 0, active_total = 0;
    std::int16_t board_active[201] = {};
    std::vector<IndexRecord> index;
    std::vector<Header> headers;
    std::vector<std::string> to_index;  // the counted characters of each record
    std::vector<std::string> texts;     // the text of each header, joined from its blocks
};

Base read_base(const std::filesystem::path& directory);

std::vector<unsigned char> read_file(const std::filesystem::path& path);
std::string read_text_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
void write_file(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

// Every regular file of a directory, by name, with its bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

// Whether runs whose export queues could not all be written left `after` as
// one whole run leaves `finished`: every other file the same, and each queue
// as it was `before`, or absent, or holding entries of the whole run's, in
// its order, some perhaps missing (the queue of a run that met the failure
// was left as it was).
bool same_but_queues(const std::map<std::string, std::string>& after,
                     const std::map<std::string, std::string>& finished,
                     const std::map<std::string, std::string>& before);

}  // namespace fixture
