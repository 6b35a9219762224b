// One file of the board held whole in memory as it was read, with every
// record access checked against the file's end. This layer only ever reads:
// the base tools decide what to do with what it shows.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/whole_file.h"

namespace veldorin {

// The bytes of one file of the board, under its DOS name. Copies share the
// bytes until one of them is changed, so that a picture of the base as a
// plan will leave it costs only the files the plan changes.
class BoardFile {
public:
    BoardFile() = default;
    BoardFile(std::string dos_name, FileBytes bytes);
    BoardFile(std::string dos_name, const std::vector<unsigned char>& bytes)
        : BoardFile(std::move(dos_name), FileBytes(bytes.data(), bytes.size()))
    {
    }

    // A file read through but not held: its size alone is known, and no
    // record of it can be had (record() gives nullptr). The listing without
    // texts and the check need no more of MSGTXT.BBS.
    static BoardFile unheld(std::string dos_name, std::size_t size);

    const std::string& dos_name() const noexcept { return dos_name_; }
    std::size_t size() const noexcept { return bytes_ ? bytes_->size() : unheld_size_; }
    // Its bytes are in memory (an empty file's always are).
    bool held() const noexcept { return bytes_ != nullptr || unheld_size_ == 0; }

    // Records of `record_size` bytes held whole, and the bytes of a part
    // record behind them.
    std::size_t whole_records(std::size_t record_size) const noexcept { return size() / record_size; }
    std::size_t trailing_bytes(std::size_t record_size) const noexcept { return size() % record_size; }

    // Record i, or nullptr when the file does not hold all of its bytes.
    const unsigned char* record(std::size_t index, std::size_t record_size) const noexcept
    {
        if (record_size == 0 || !bytes_ || index >= whole_records(record_size))
            return nullptr;
        return bytes_->data() + index * record_size;
    }

    // The file as it will stand after a change that is still to be made on
    // disk: `bytes` placed at `offset` (the file grows to hold them), or the
    // file cut to `size` bytes.
    void overwrite(std::size_t offset, const std::vector<unsigned char>& bytes);
    void cut(std::size_t size);
    // The file made exactly `size` bytes long, zeros added where it grows.
    void resize(std::size_t size) { own(size).resize(size); }

private:
    // The bytes, this file's own from now on; a shared copy takes at most
    // the first `keep` of them.
    FileBytes& own(std::size_t keep);

    std::string dos_name_;
    std::shared_ptr<FileBytes> bytes_;
    std::size_t unheld_size_ = 0;
};

// Finds `dos_name` in `directory` as veldorin does (exact name, then without
// regard to case) and reads it whole. A file that is missing, unreadable
// or too short to use is an Error of kind file, whose text names the DOS
// name and says what is wrong, ready to print after "PROGRAM: "; a missing
// one is said as every program says it (missing_file_line).
// With `hold` false the file is read through all the same, and only its size
// kept (BoardFile::unheld).
BoardFile read_board_file(FileSystem& files, const std::string& directory, const std::string& dos_name,
                          bool hold = true);

}  // namespace veldorin
