// What the preview printed, taken apart, and what it should have said of a
// run, worked out from the files that run left: the tests hold the one
// against the other.
#pragma once

#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace fixture {

struct PreviewOutput {
    std::string console;                  // everything before the "-- Preview: " line
    std::string head;                     // that line
    std::vector<std::string> file_lines;  // "NAME: words", in the order printed
    std::vector<std::string> message_lines;  // "Msg N ...", in the order printed
    std::vector<std::string> listed;      // the other lines after them (--messages)
    bool complete = false;                // the head line was there
};

PreviewOutput split_preview(const std::string& output);

// The file lines a preview must print for a run in `board` that turned the
// tree `before` into `after` (tree_snapshot of `root`, which holds `board`
// or is it), sorted: each file changed, created or removed, with what
// changed in records, blocks or bytes.
std::vector<std::string> expected_file_lines(const std::map<std::string, std::string>& before,
                                             const std::map<std::string, std::string>& after,
                                             const std::filesystem::path& root, const std::filesystem::path& board);

// The numbers of the originals a run kept and marked, and those it deleted,
// read from MSGIDX.BBS and MSGHDR.BBS before and after it.
struct Dispositions {
    std::set<int> kept, deleted;
    bool operator==(const Dispositions&) const = default;
};
void PrintTo(const Dispositions& dispositions, std::ostream* out);
Dispositions dispositions_of_run(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after, const std::filesystem::path& root,
                                 const std::filesystem::path& board);
// The same as the message lines tell them.
Dispositions dispositions_told(const std::vector<std::string>& message_lines);

}  // namespace fixture
