// veldorin-repair on damaged copies of a fixture base: the changes it prints and makes, its dry run,
// the damages it leaves named, and its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base_check.h"
#include "board_builder.h"
#include "bytes.h"
#include "raw_files.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Messages = std::vector<fixture::Message>;

// The files that are compared byte for byte with a freshly written fixture. MSGTXT.BBS is not
// among them: the text of a header that is cut off stays in it, so after a repair it can hold more
// blocks than the fixture does.
const char* const INDEXED_FILES[] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS"};

// Six messages on three boards, seven text blocks: two on General (the
// second, of two blocks, answering the first), a netmail, a private message
// on Privmail, a second netmail and a copy on Privmail.
Messages sample_messages()
{
    // Positions count from 0 and message numbers from 1, so position 1 holds number 2. Fields not
    // set here keep the fixture's defaults, and the expected lines below depend on some of them,
    // such as the addressee "John Doe" at position 2.
    Messages messages(6);
    messages[0].board = 2;
    messages[0].subject = "First";
    messages[0].header_bytes = {{4, 2}};  // next_reply 2
    messages[1].board = 2;
    messages[1].to = "Maria Schulz";
    messages[1].subject = "Re: First";
    // 301 characters do not fit one block of 256 bytes, so this message takes blocks 1 and 2. From
    // here on start blocks run one ahead of positions: the text of position 5 is block 6, as the
    // expected lines say.
    messages[1].text = std::string(300, 'm') + "\r";
    messages[1].header_bytes = {{2, 1}};  // prev_reply 1
    messages[2].board = 1;
    messages[2].msg_attr = 0x06;
    messages[2].orig_zone = messages[2].dest_zone = 2;
    messages[2].orig_net = messages[2].dest_net = 310;
    messages[2].orig_node = 4;
    messages[2].dest_node = 7;
    messages[3].board = 4;
    messages[3].to = "Anna Berger";
    messages[3].msg_attr = 0x08;
    messages[4].board = 1;
    messages[4].to = "Anna Berger";
    messages[4].msg_attr = 0x06;
    messages[5].board = 4;
    messages[5].to = "Maria Schulz";
    return messages;
}

// Builds a base from the first `count` messages, which must not be more than `messages` holds, as
// the loop does not check. The three areas are the same for any count, so two bases built from one
// list differ only in their messages.
fixture::Board board_of(const Messages& messages, std::size_t count)
{
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(2, "General").area(4, "Privmail");
    for (std::size_t i = 0; i < count; ++i)
        board.message(messages[i]);
    return board;
}

// The first `count` sample messages as a base, all six by default. A smaller count gives the state
// expected after the tail has been cut off, or the index of a base whose tail is not indexed yet.
fixture::Board sample(std::size_t count = 6)
{
    return board_of(sample_messages(), count);
}

using fixture::patch;
using fixture::patch_s16;
using fixture::to_index_record;

// Sets the size either way: the tests cut files short with it as well as lengthen them. Added
// bytes are 0xA5 rather than zero, so that they do not look like an empty record.
void resize(const fs::path& file, std::size_t size)
{
    fixture::resize_filled(file, size, 0xA5);
}

// The file must exist, since its present size is read first.
void grow(const fs::path& file, std::size_t bytes)
{
    resize(file, fs::file_size(file) + bytes);
}

// The whole sample with only the first `indexed` messages in MSGIDX.BBS and
// MSGINFO.BBS: the others' text, header and addressee record lie beyond the index.
void write_unindexed_tail(const fs::path& dir, std::size_t indexed)
{
    sample().write(dir);
    // The full base is written first and only these two files are then replaced. With `indexed` 4,
    // MSGIDX.BBS holds 12 bytes and MSGHDR.BBS still 6 * 187, and the counters agree with the
    // short index, so the unindexed tail is the only damage.
    fixture::write_file(dir / "MSGIDX.BBS", sample(indexed).index_bytes());
    fixture::write_file(dir / "MSGINFO.BBS", sample(indexed).info_bytes());
}

using fixture::snapshot;

// The first `size` bytes of the sample's MSGHDR.BBS.
std::string header_bytes_up_to(std::size_t size)
{
    const std::vector<unsigned char> bytes = sample().header_bytes();
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// The summary of a dry run that plans what `summary` reports as done.
std::string dry_run_summary(std::string summary)
{
    // A summary without " made" reports no change, and then both runs print the same line, whether
    // the base is consistent or keeps damages.
    std::size_t made = summary.find(" made");
    if (made == std::string::npos)
        return summary;
    summary.replace(made, 5, " to make");
    // The cut starts at the last ", base ", which fits "consistent" and "inconsistent" alike and
    // keeps a count of damages before it. "summary: 1 change made, 1 damage not repairable, base
    // inconsistent" becomes "summary: 1 change to make, 1 damage not repairable (dry run, nothing
    // written)".
    return summary.substr(0, summary.rfind(", base ")) + " (dry run, nothing written)";
}

struct Case {
    std::string what;
    std::function<void(const fs::path&)> damage;
    std::vector<std::string> changes;
    std::vector<std::string> damages;
    std::string summary;
    // What the four files of the index and headers must hold afterwards;
    // none where the base keeps a damage.
    std::function<void(const fs::path&)> expected = nullptr;
    // Other files, by name, with the bytes they must hold afterwards.
    std::vector<std::pair<std::string, std::string>> files_after = {};
    // What a repair without --salvage says on standard error a salvage
    // would do, without "veldorin-repair: ".
    std::vector<std::string> salvage = {};
};

// Dry run first (same lines, nothing written), then the repair, then a second
// repair that finds nothing more to do; each with `options` (--salvage). And
// whatever the repair changes, veldorin-dump --check names beforehand, as a
// problem or a note.
void expect_repairs(const std::vector<Case>& cases, const std::vector<std::string>& options = {})
{
    auto with = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), options.begin(), options.end());
        return arguments;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        c.damage(dir.path());
        const std::map<std::string, std::string> before = snapshot(dir.path());
        int status = !c.damages.empty() ? 3 : c.changes.empty() ? 0 : 1;
        std::string lines;
        for (const std::string& change : c.changes)
            lines += "change: " + change + "\n";
        for (const std::string& damage : c.damages)
            lines += "damage: " + damage + "\n";
        std::string errors;
        for (const std::string& line : c.salvage)
            errors += "veldorin-repair: " + line + "\n";

        if (!c.changes.empty()) {
            fixture::DumpResult check = fixture::run_dump(dir.path(), {"--check"});
            EXPECT_TRUE(check.output.find("problem: ") != std::string::npos ||
                        check.output.find("note: ") != std::string::npos)
                << "the check names nothing the repair changes:\n" << check.output;
        }

        fixture::DumpResult dry = fixture::run_repair(dir.path(), with({"--dry-run"}));
        EXPECT_EQ(dry.exit_status, status);
        EXPECT_EQ(dry.errors, errors);
        EXPECT_EQ(dry.output, lines + dry_run_summary(c.summary) + "\n");
        EXPECT_EQ(snapshot(dir.path()), before) << "the dry run wrote";

        fixture::DumpResult repair = fixture::run_repair(dir.path(), with({}));
        EXPECT_EQ(repair.exit_status, status);
        EXPECT_EQ(repair.errors, errors);
        EXPECT_EQ(repair.output, lines + c.summary + "\n");

        // MSGTXT.BBS at most loses a part block at its end.
        std::string text = before.at("MSGTXT.BBS");
        text.resize(text.size() / 256 * 256);
        EXPECT_EQ(fixture::read_text_file(dir / "MSGTXT.BBS"), text);
        if (c.expected) {
            fixture::TempDir want;
            c.expected(want.path());
            for (const char* name : INDEXED_FILES)
                EXPECT_EQ(fixture::read_file(dir / name), fixture::read_file(want / name)) << name;
        }
        for (const auto& [name, bytes] : c.files_after)
            EXPECT_EQ(fixture::read_text_file(dir / name), bytes) << name;

        fixture::DumpResult again = fixture::run_repair(dir.path(), with({}));
        if (c.damages.empty()) {
            fixture::expect_base_consistent(dir.path());
            EXPECT_EQ(again.exit_status, 0);
            EXPECT_EQ(again.output, "summary: nothing to repair, base consistent\n");
        } else {
            // The damages stay, and nothing else is found to change.
            EXPECT_EQ(again.exit_status, 3);
            EXPECT_EQ(again.output.find("change: "), std::string::npos) << again.output;
        }
    }
}

// Captures the count by value, since the function returned is called after this one has ended. It
// serves as `damage` for a base that is left sound and as `expected` for the state after a repair.
auto whole_sample(std::size_t count)
{
    return [count](const fs::path& d) { sample(count).write(d); };
}

TEST(Repair, HeadersBeyondTheIndexAreIndexedOrCutOff)
{
    // The lines shared by the cases in which position 4 is indexed and position 5 is cut off. Five
    // headers remain, so MSGTOIDX.BBS shrinks from 6 * 36 to 5 * 36 bytes, and number 5 on board 1
    // raises three counters by one.
    const std::vector<std::string> one_beyond_cut = {
        "MSGTOIDX.BBS: 1 record beyond the last header cut off (216 -> 180 bytes)",
        "MSGINFO.BBS high_msg: 4 -> 5", "MSGINFO.BBS active_total: 4 -> 5",
        "MSGINFO.BBS board_active of board 1: 1 -> 2"};
    // Takes `head` by value so that it can append to its own copy; the lines of a case come before
    // the shared ones, as they do in the output.
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    expect_repairs({
        {"a consistent base", whole_sample(6), {}, {}, "summary: nothing to repair, base consistent", whole_sample(6)},
        {"two complete headers", [](const fs::path& d) { write_unindexed_tail(d, 4); },
         {"position 4: index record added for header number 5 on board 1",
          "position 5: index record added for header number 6 on board 4", "MSGINFO.BBS high_msg: 4 -> 6",
          "MSGINFO.BBS active_total: 4 -> 6", "MSGINFO.BBS board_active of board 1: 1 -> 2",
          "MSGINFO.BBS board_active of board 4: 1 -> 2"},
         {}, "summary: 6 changes made, base consistent", whole_sample(6)},
        {"a header without its MSGTOIDX.BBS record", [](const fs::path& d) {
             write_unindexed_tail(d, 5);
             // Five addressee records for six headers. The missing one has to be made from the
             // header, and the result must equal the record the fixture writes itself.
             resize(d / "MSGTOIDX.BBS", 36 * 5);
         },
         {"position 5: index record added for header number 6 on board 4",
          "position 5: MSGTOIDX.BBS record added from the header: \"Maria Schulz\"",
          "MSGINFO.BBS high_msg: 5 -> 6", "MSGINFO.BBS active_total: 5 -> 6",
          "MSGINFO.BBS board_active of board 4: 1 -> 2"},
         {}, "summary: 5 changes made, base consistent", whole_sample(6)},
        {"a deleted header", [](const fs::path& d) {
             write_unindexed_tail(d, 5);
             // Offset 24 of a header is its msg_attr, and 0x01 marks it deleted. Such a header is
             // indexed with number -1, which counts as no live message, so no counter changes and
             // one line is all that is printed.
             patch(d / "MSGHDR.BBS", 187 * 5 + 24, {0x01});
         },
         {"position 5: index record added as deleted (-1) for header number 6 on board 4, which is marked deleted"},
         {}, "summary: 1 change made, base consistent", [](const fs::path& d) {
             Messages m = sample_messages();
             m[5].msg_attr = 0x01;
             m[5].index_number = -1;
             board_of(m, 6).write(d);
         }},
        {"a header whose text lies beyond MSGTXT.BBS", [](const fs::path& d) {
             write_unindexed_tail(d, 4);
             // Leaves blocks 0 to 5. Position 4 has its text in block 5 and can still be indexed,
             // while position 5 needs block 6 and cannot.
             resize(d / "MSGTXT.BBS", 256 * 6);
         },
         with({"position 4: index record added for header number 5 on board 1",
               "position 5: header beyond the index cut off: its text blocks 6+1 reach beyond the 6 whole blocks "
               "of MSGTXT.BBS"},
              one_beyond_cut),
         {}, "summary: 6 changes made, base consistent", whole_sample(5)},
        {"a header whose text ends inside a block", [](const fs::path& d) {
             write_unindexed_tail(d, 4);
             // 1692 bytes are 6 whole blocks and 156 bytes. The part block goes first, and only
             // then are the headers judged by the whole blocks left, so the text of position 5
             // counts as missing although its beginning was there.
             resize(d / "MSGTXT.BBS", 256 * 7 - 100);
         },
         with({"MSGTXT.BBS: part block of 156 bytes cut off its end (1692 -> 1536 bytes)",
               "position 4: index record added for header number 5 on board 1",
               "position 5: header beyond the index cut off: its text blocks 6+1 reach beyond the 6 whole blocks "
               "of MSGTXT.BBS"},
              one_beyond_cut),
         {}, "summary: 7 changes made, base consistent", whole_sample(5)},
        {"a header numbered 0", [](const fs::path& d) {
             write_unindexed_tail(d, 4);
             // The message number is the first field of a header, at offset 0. Number 0 belongs to
             // no live message, and this header is not marked deleted either, so it has no place
             // in the index.
             patch_s16(d / "MSGHDR.BBS", 187 * 5, 0);
         },
         with({"position 4: index record added for header number 5 on board 1",
               "position 5: header beyond the index cut off: its number 0 is not live"},
              one_beyond_cut),
         {}, "summary: 6 changes made, base consistent", whole_sample(5)},
        {"a header on board 0, and one numbered -3 on board 201", [](const fs::path& d) {
             write_unindexed_tail(d, 4);
             // Offset 26 is the board number. Boards run from 1 to 200, so 0 here and 201 below
             // lie just outside at either end.
             patch(d / "MSGHDR.BBS", 187 * 4 + 26, {0});
             // Two faults in one header, to show that both are named on one line. The output has
             // position 5 before position 4, since the tail is cut from its end backwards.
             patch_s16(d / "MSGHDR.BBS", 187 * 5, -3);
             patch(d / "MSGHDR.BBS", 187 * 5 + 26, {201});
         },
         {"position 5: header beyond the index cut off: its number -3 is not live, its board 201 is not 1 to 200",
          "position 4: header beyond the index cut off: its board 0 is not 1 to 200",
          "MSGTOIDX.BBS: 2 records beyond the last header cut off (216 -> 144 bytes)"},
         {}, "summary: 3 changes made, base consistent", whole_sample(4)},
        {"an unsound header before a sound one", [](const fs::path& d) {
             write_unindexed_tail(d, 4);
             // Only the end of the file can be cut off, and position 5 behind this header is
             // sound. Removing position 4 would take that message along or shift its position, so
             // nothing is changed and the mismatched record counts are named instead.
             patch_s16(d / "MSGHDR.BBS", 187 * 4, 0);
         },
         {},
         {"position 4: header beyond the index cannot be made sound (its number 0 is not live), and sound "
          "headers follow it: none from here on is indexed",
          "MSGHDR.BBS holds 6 records, MSGIDX.BBS 4", "MSGTOIDX.BBS holds 6 records, MSGIDX.BBS 4"},
         "summary: no changes, 3 damages not repairable, base inconsistent"},
    });
}

// Originals on General, and behind the index what a run cut short in their
// middle left: each forwarding keeps its original's sender, addressee,
// subject, date and time, and its text ends with the original's, behind
// lines of its own (a netmail's of 40 bytes, so that its blocks do not line
// up with the original's). `forwarded` marks the originals already
// forwarded, which wait no longer.
void write_forwardings(const fs::path& dir, const Messages& originals, const std::vector<std::string>& forwardings,
                       const std::vector<bool>& forwarded = {})
{
    // The forwardings are appended behind the originals, so with n originals the first forwarding
    // is at position n. All the messages share the fixture's sender, addressee, subject and date,
    // which leaves the text as the only thing that tells the originals apart.
    Messages messages = originals;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        messages[i].board = 2;
        if (i < forwarded.size() && forwarded[i])
            messages[i].msg_attr = 0x80;
    }
    for (const std::string& text : forwardings) {
        fixture::Message m;
        m.board = 1;
        m.msg_attr = 0x06;
        m.text = text;
        messages.push_back(m);
    }
    board_of(messages, messages.size()).write(dir);
    // Index and counters are built from the originals alone, while the headers and texts written
    // above include the forwardings. This is the state of a run that stopped before it updated the
    // index.
    fixture::write_file(dir / "MSGIDX.BBS", board_of(messages, originals.size()).index_bytes());
    fixture::write_file(dir / "MSGINFO.BBS", board_of(messages, originals.size()).info_bytes());
}

TEST(Repair, ForwardingsOfWaitingMessagesAreCutOffSoThatTheNextRunForwardsOnce)
{
    const std::string netmail_lines = std::string(38, 'n') + "\r\n";
    const std::string long_text = [] {
        std::string text;
        // The lines are numbered so that no two are alike, and a comparison that starts at the
        // wrong offset cannot match by chance. At 700 bytes or more the text spans several blocks.
        for (int i = 0; text.size() < 700; ++i)
            text += "line " + std::to_string(i) + " of a long letter\r";
        return text;
    }();
    // The texts must be in index order, because the positions in the expected lines refer to it.
    auto originals = [&](std::vector<std::string> texts) {
        Messages messages(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i)
            messages[i].text = texts[i];
        return messages;
    };
    // `at` is the position of the forwarding that is cut off, `original` that of the waiting
    // message it repeats.
    auto cut = [](std::size_t at, std::size_t original) {
        return "position " + std::to_string(at) + ": header beyond the index cut off: it forwards the message at "
               "position " + std::to_string(original) + ", which waits to be forwarded, so the next run forwards it once";
    };
    // `from` and `to` are counts of records, which are turned into bytes here: 4 and 2 give "144
    // -> 72 bytes".
    auto records_cut = [](std::size_t records, std::size_t from, std::size_t to) {
        return "MSGTOIDX.BBS: " + std::to_string(records) + (records == 1 ? " record" : " records") +
               " beyond the last header cut off (" + std::to_string(from * 36) + " -> " + std::to_string(to * 36) +
               " bytes)";
    };
    expect_repairs({
        {"a netmail and a copy of a long letter, the copy last",
         [&](const fs::path& d) {
             // Both forwardings repeat position 1. The netmail is at position 2 and the copy at 3,
             // and the copy is named first because the cutting goes backwards from the end.
             write_forwardings(d, originals({"Hello John.\r", long_text}),
                               {netmail_lines + long_text, "* Moved:     FROM ... AREA GENERAL\r\n\r\n" + long_text});
         },
         {cut(3, 1), cut(2, 1), records_cut(2, 4, 2)}, {}, "summary: 3 changes made, base consistent"},
        {"the first original in index order of two whose texts it ends with",
         [&](const fs::path& d) {
             write_forwardings(d, originals({"and thanks.\r", "Hello John.\r", "thanks.\r"}),
                               {netmail_lines + "Hello John.\r", netmail_lines + "Many thanks.\r"});
         },
         {cut(4, 2), cut(3, 1), records_cut(2, 5, 3)}, {}, "summary: 3 changes made, base consistent"},
        {"an original with an empty text, which every text ends with",
         [&](const fs::path& d) { write_forwardings(d, originals({"Hello John.\r", ""}), {netmail_lines + "Hi.\r"}); },
         {cut(2, 1), records_cut(1, 3, 2)}, {}, "summary: 2 changes made, base consistent"},
        {"a text that ends otherwise, and an original already forwarded",
         [&](const fs::path& d) {
             // Neither forwarding may be cut off. Position 2 ends with the text of position 1, but
             // that one is already forwarded; position 3 differs from position 0 in one character,
             // "!" for ".". Both are therefore indexed as ordinary messages.
             write_forwardings(d, originals({"Hello John.\r", "Hello again.\r"}),
                               {netmail_lines + "Hello again.\r", netmail_lines + "Hello John!\r"}, {false, true});
         },
         {"position 2: index record added for header number 3 on board 1",
          "position 3: index record added for header number 4 on board 1", "MSGINFO.BBS high_msg: 2 -> 4",
          "MSGINFO.BBS active_total: 2 -> 4", "MSGINFO.BBS board_active of board 1: 0 -> 2"},
         {}, "summary: 5 changes made, base consistent"},
    });
}

TEST(Repair, PartRecordsAtTheEndsAreCutOff)
{
    expect_repairs({
        {"MSGIDX.BBS", [](const fs::path& d) {
             sample().write(d);
             // Two of the three bytes of an index record, the most that can be left over without
             // making a whole one.
             grow(d / "MSGIDX.BBS", 2);
         },
         {"MSGIDX.BBS: part record of 2 bytes cut off its end (20 -> 18 bytes)"}, {},
         "summary: 1 change made, base consistent", whole_sample(6)},
        {"MSGHDR.BBS", [](const fs::path& d) {
             sample().write(d);
             grow(d / "MSGHDR.BBS", 100);
         },
         {"MSGHDR.BBS: part record of 100 bytes cut off its end (1222 -> 1122 bytes)"}, {},
         "summary: 1 change made, base consistent", whole_sample(6)},
        {"MSGTOIDX.BBS", [](const fs::path& d) {
             sample().write(d);
             grow(d / "MSGTOIDX.BBS", 35);
         },
         {"MSGTOIDX.BBS: part record of 35 bytes cut off its end (251 -> 216 bytes)"}, {},
         "summary: 1 change made, base consistent", whole_sample(6)},
        {"MSGTXT.BBS", [](const fs::path& d) {
             sample().write(d);
             grow(d / "MSGTXT.BBS", 1);
         },
         {"MSGTXT.BBS: part block of 1 byte cut off its end (1793 -> 1792 bytes)"}, {},
         "summary: 1 change made, base consistent", whole_sample(6)},
        {"a header cut short as it was appended", [](const fs::path& d) {
             write_unindexed_tail(d, 5);
             // Five whole headers remain, as many as the index holds, so cutting off the 100 bytes
             // is the whole repair. The text of the sixth message stays in MSGTXT.BBS, which no
             // longer has a header for it and still counts as consistent.
             resize(d / "MSGHDR.BBS", 187 * 5 + 100);
             resize(d / "MSGTOIDX.BBS", 36 * 5);
         },
         {"MSGHDR.BBS: part record of 100 bytes cut off its end (1035 -> 935 bytes)"}, {},
         "summary: 1 change made, base consistent", whole_sample(5)},
        {"an addressee record cut short after a whole header", [](const fs::path& d) {
             write_unindexed_tail(d, 5);
             // Half a record of 36 bytes. It is cut off first and then written anew from the
             // header, so the file goes from 198 to 180 and back to 216 bytes.
             resize(d / "MSGTOIDX.BBS", 36 * 5 + 18);
         },
         {"MSGTOIDX.BBS: part record of 18 bytes cut off its end (198 -> 180 bytes)",
          "position 5: index record added for header number 6 on board 4",
          "position 5: MSGTOIDX.BBS record added from the header: \"Maria Schulz\"",
          "MSGINFO.BBS high_msg: 5 -> 6", "MSGINFO.BBS active_total: 5 -> 6",
          "MSGINFO.BBS board_active of board 4: 1 -> 2"},
         {}, "summary: 6 changes made, base consistent", whole_sample(6)},
    });
}

TEST(Repair, DeletedMarksAddresseeRecordsAndCountersComeFromTheHeadersAndTheIndex)
{
    expect_repairs({
        {"a message deleted in its header alone", [](const fs::path& d) {
             sample().write(d);
             patch(d / "MSGHDR.BBS", 187 * 1 + 24, {0x01});
         },
         {"position 1: index number 2 set to -1, its header is marked deleted",
          "MSGINFO.BBS active_total: 6 -> 5", "MSGINFO.BBS board_active of board 2: 2 -> 1"},
         {}, "summary: 3 changes made, base consistent", [](const fs::path& d) {
             Messages m = sample_messages();
             m[1].msg_attr = 0x01;
             m[1].index_number = -1;
             board_of(m, 6).write(d);
         }},
        {"live index records under deleted headers", [](const fs::path& d) {
             sample().write(d);
             patch(d / "MSGHDR.BBS", 187 * 0 + 24, {0x01});
             patch(d / "MSGHDR.BBS", 187 * 3 + 24, {0x01});
             patch_s16(d / "MSGIDX.BBS", 3 * 3, -2);
         },
         {"position 0: index number 1 set to -1, its header is marked deleted",
          "position 3: index number -2 set to -1, its header is marked deleted",
          "MSGINFO.BBS active_total: 6 -> 4", "MSGINFO.BBS board_active of board 2: 2 -> 1",
          "MSGINFO.BBS board_active of board 4: 2 -> 1"},
         {}, "summary: 5 changes made, base consistent", [](const fs::path& d) {
             Messages m = sample_messages();
             for (std::size_t p : {0, 3}) {
                 m[p].msg_attr = 0x01;
                 m[p].index_number = -1;
             }
             board_of(m, 6).write(d);
             patch_s16(d / "MSGINFO.BBS", 0, 1);  // low_msg is never raised
         }},
        {"addressee records that disagree with their headers", [](const fs::path& d) {
             sample().write(d);
             patch(d / "MSGTOIDX.BBS", 36 * 1, to_index_record("Maria"));
             patch(d / "MSGTOIDX.BBS", 36 * 2, to_index_record("* Received *"));
             patch(d / "MSGTOIDX.BBS", 36 * 3, to_index_record("* Deleted *"));
         },
         {"position 1: MSGTOIDX.BBS record \"Maria\" rewritten from the header: \"Maria Schulz\"",
          "position 2: MSGTOIDX.BBS record \"* Received *\" rewritten from the header: \"John Doe\"",
          "position 3: MSGTOIDX.BBS record \"* Deleted *\" rewritten from the header: \"Anna Berger\""},
         {}, "summary: 3 changes made, base consistent", whole_sample(6)},
        {"deleted messages keep the markers of other programs", [](const fs::path& d) {
             Messages m = sample_messages();
             for (std::size_t p : {3, 4, 5}) {
                 m[p].msg_attr = 0x01;
                 m[p].index_number = -1;
             }
             m[0].msg_attr = 0x10;  // received
             board_of(m, 6).write(d);
             patch(d / "MSGTOIDX.BBS", 36 * 0, to_index_record("* Received *"));
             patch(d / "MSGTOIDX.BBS", 36 * 3, to_index_record("* Deleted *"));
             patch(d / "MSGTOIDX.BBS", 36 * 4, to_index_record("Somebody"));
             patch(d / "MSGTOIDX.BBS", 36 * 5, to_index_record("Deleted"));
         },
         {"position 4: MSGTOIDX.BBS record \"Somebody\" rewritten from the header: \"Anna Berger\""}, {},
         "summary: 1 change made, base consistent", nullptr},
        {"every counter wrong", [](const fs::path& d) {
             sample().write(d);
             patch_s16(d / "MSGINFO.BBS", 0, 3);
             patch_s16(d / "MSGINFO.BBS", 2, 2);
             patch_s16(d / "MSGINFO.BBS", 4, 9);
             patch_s16(d / "MSGINFO.BBS", 4 + 2 * 2, 0);
             patch_s16(d / "MSGINFO.BBS", 4 + 2 * 7, 3);
         },
         {"MSGINFO.BBS low_msg: 3 -> 1", "MSGINFO.BBS high_msg: 2 -> 6", "MSGINFO.BBS active_total: 9 -> 6",
          "MSGINFO.BBS board_active of board 2: 0 -> 2", "MSGINFO.BBS board_active of board 7: 3 -> 0"},
         {}, "summary: 5 changes made, base consistent", whole_sample(6)},
        {"high_msg below 0 with nothing live", [](const fs::path& d) {
             Messages m = sample_messages();
             for (fixture::Message& message : m) {
                 message.msg_attr = 0x01;
                 message.index_number = -1;
             }
             board_of(m, 6).high_msg(-3).write(d);
         },
         {"MSGINFO.BBS high_msg: -3 -> 0"}, {}, "summary: 1 change made, base consistent", nullptr},
        {"high_msg above every number and low_msg 0 stay", [](const fs::path& d) {
             sample().high_msg(100).write(d);
             patch_s16(d / "MSGINFO.BBS", 0, 0);
         },
         {}, {}, "summary: nothing to repair, base consistent", nullptr},
    });
}

TEST(Repair, WhatCannotBeRepairedIsNamedAndTheRestIsRepaired)
{
    expect_repairs({
        {"a header and its index record disagree", [](const fs::path& d) {
             sample().write(d);
             patch_s16(d / "MSGHDR.BBS", 187 * 1, 9);
             patch(d / "MSGHDR.BBS", 187 * 1 + 24, {0x01});  // deleted, but it may be another message's
         },
         {}, {"position 1: header number 9, index number 2"},
         "summary: no changes, 1 damage not repairable, base inconsistent"},
        {"index records without headers", [](const fs::path& d) {
             sample().write(d);
             resize(d / "MSGHDR.BBS", 187 * 5);
             resize(d / "MSGTOIDX.BBS", 36 * 5);
         },
         {}, {"MSGHDR.BBS holds 5 records, MSGIDX.BBS 6", "MSGTOIDX.BBS holds 5 records, MSGIDX.BBS 6"},
         "summary: no changes, 2 damages not repairable, base inconsistent", nullptr, {},
         {"MSGHDR.BBS is cut short: veldorin-repair --salvage would make 3 changes, and the base would be "
          "consistent:",
          "salvage: MSGIDX.BBS: 1 record beyond the last header dropped, no header stands behind it: live number 6 "
          "on board 4 (18 -> 15 bytes)",
          "salvage: MSGINFO.BBS active_total: 6 -> 5", "salvage: MSGINFO.BBS board_active of board 4: 2 -> 1"}},
        {"index records without headers, and addressee records beyond both", [](const fs::path& d) {
             sample().write(d);
             resize(d / "MSGHDR.BBS", 187 * 4);
             grow(d / "MSGTOIDX.BBS", 36);
         },
         {"MSGTOIDX.BBS: 1 record beyond the last index record cut off (252 -> 216 bytes)"},
         {"MSGHDR.BBS holds 4 records, MSGIDX.BBS 6"},
         "summary: 1 change made, 1 damage not repairable, base inconsistent", nullptr, {},
         // As the base stands after the repair's own change.
         {"MSGHDR.BBS is cut short: veldorin-repair --salvage would make 5 changes, and the base would be "
          "consistent:",
          "salvage: MSGIDX.BBS: 2 records beyond the last header dropped, no header stands behind them: live number "
          "5 on board 1 and live number 6 on board 4 (18 -> 12 bytes)",
          "salvage: MSGTOIDX.BBS: 2 records beyond the last header cut off (216 -> 144 bytes)",
          "salvage: MSGINFO.BBS active_total: 6 -> 4", "salvage: MSGINFO.BBS board_active of board 1: 2 -> 1",
          "salvage: MSGINFO.BBS board_active of board 4: 2 -> 1"}},
        // The salvage needs the record as it is: nothing of it is cut away.
        {"a header cut short that its index record stands for", [](const fs::path& d) {
             sample().write(d);
             resize(d / "MSGHDR.BBS", 187 * 5 + 100);
         },
         {}, {"MSGHDR.BBS holds 5 records, MSGIDX.BBS 6", "MSGHDR.BBS ends in a part record of 100 bytes"},
         "summary: no changes, 2 damages not repairable, base inconsistent", nullptr,
         {{"MSGHDR.BBS", header_bytes_up_to(187 * 5 + 100)}},
         {"MSGHDR.BBS is cut short: veldorin-repair --salvage would make 1 change, and the base would be "
          "consistent:",
          "salvage: position 5: MSGHDR.BBS record cut short after 100 of 187 bytes completed as header number 6 on "
          "board 4, its subject written empty (1035 -> 1122 bytes)"}},
        {"a repeated number beside a wrong counter", [](const fs::path& d) {
             sample().write(d);
             patch_s16(d / "MSGIDX.BBS", 3 * 2, 1);
             patch_s16(d / "MSGHDR.BBS", 187 * 2, 1);
             patch_s16(d / "MSGINFO.BBS", 4, 7);
         },
         {"MSGINFO.BBS active_total: 7 -> 6"}, {"number 1 is live at positions 0, 2"},
         "summary: 1 change made, 1 damage not repairable, base inconsistent"},
        {"an index number below -1 under a header that is not deleted", [](const fs::path& d) {
             sample().write(d);
             patch_s16(d / "MSGIDX.BBS", 3 * 2, -7);
         },
         {"MSGINFO.BBS active_total: 6 -> 5", "MSGINFO.BBS board_active of board 1: 2 -> 1"},
         {"position 2: index number -7 is below -1"},
         "summary: 2 changes made, 1 damage not repairable, base inconsistent"},
        // Block numbers are 16 bits wide: such text cannot be read, and the
        // next post of another program would wrap to the start of the file.
        {"text blocks that pass block 65535", [](const fs::path& d) {
             sample().write(d);
             patch_s16(d / "MSGHDR.BBS", 187 * 1 + 8, -1);  // start_block 65535
             patch_s16(d / "MSGHDR.BBS", 187 * 1 + 10, 2);
         },
         {}, {"position 1: text blocks 65535+2 pass block 65535, the last that 16-bit block numbers reach"},
         "summary: no changes, 1 damage not repairable, base inconsistent"},
        {"a MSGTXT.BBS of more blocks than block numbers reach", [](const fs::path& d) {
             sample().write(d);
             resize(d / "MSGTXT.BBS", 65537u * 256);
         },
         {}, {"MSGTXT.BBS holds 65537 blocks, more than the 65536 that 16-bit block numbers reach"},
         "summary: no changes, 1 damage not repairable, base inconsistent"},
    });
}

// The export queues: an entry beyond MSGHDR.BBS names no message, and a
// repeat would have the tosser export a message twice. The first of repeats
// stays, as does a part entry at the end; a queue emptied is kept, empty.
TEST(Repair, ExportQueuesLoseEntriesBeyondTheHeadersAndRepeats)
{
    // The lambda copies both strings, because the parameters are gone by the time it is called.
    // echomail.bbs is written in lower case on purpose: the output calls it ECHOMAIL.BBS, but the
    // file must keep the name it has.
    auto with_queues = [](std::string netmail, std::string echomail) {
        return [=](const fs::path& d) {
            sample().write(d);
            fixture::write_file(d / "NETMAIL.BBS", netmail);
            fixture::write_file(d / "echomail.bbs", echomail);
        };
    };
    using std::string;
    // An entry is a header position from 0 in 16 bits, low byte first, so 5 is the last valid one
    // here and "\x07\x01" means 263. The lengths are given because the strings contain zero bytes.
    // In the first case the entries 1, 9, 1, 3 and the single byte Z become 1, 3 and Z, which
    // takes 9 bytes down to 5.
    expect_repairs({
        {"entries beyond the headers and repeats",
         with_queues(string("\x01\x00\x09\x00\x01\x00\x03\x00Z", 9), string("\x02\x00\x02\x00\x02\x00", 6)),
         {"NETMAIL.BBS: 1 entry beyond the 6 headers of MSGHDR.BBS and 1 repeated entry dropped (9 -> 5 bytes)",
          "ECHOMAIL.BBS: 2 repeated entries dropped (6 -> 2 bytes)"},
         {},
         "summary: 2 changes made, base consistent",
         nullptr,
         {{"NETMAIL.BBS", string("\x01\x00\x03\x00Z", 5)}, {"echomail.bbs", string("\x02\x00", 2)}}},
        {"a queue with nothing left in it",
         with_queues(string("\x06\x00\x07\x01", 4), string("\x04\x00", 2)),
         {"NETMAIL.BBS: 2 entries beyond the 6 headers of MSGHDR.BBS dropped (4 -> 0 bytes)"},
         {},
         "summary: 1 change made, base consistent",
         nullptr,
         {{"NETMAIL.BBS", ""}, {"echomail.bbs", string("\x04\x00", 2)}}},
        {"sound queues are left alone", with_queues(string("\x05\x00", 2), ""), {}, {},
         "summary: nothing to repair, base consistent", nullptr,
         {{"NETMAIL.BBS", string("\x05\x00", 2)}, {"echomail.bbs", ""}}},
    });
}

// A base another program cut short while it appended its last message (a
// full disk under a board program): the header cut inside its record is
// completed where its number, text pointer and board are whole and sound,
// the index and addressee records no header stands behind are dropped, and
// the counters follow. The sample's last message is number 6 on board 4, to
// Maria Schulz, from Sysop, subject Hello; high_msg is never lowered.
TEST(Repair, SalvageCompletesAHeaderCutShortAndDropsWhatNoHeaderStandsBehind)
{
    auto cut_headers = [](std::size_t size) {
        return [size](const fs::path& d) {
            sample().write(d);
            resize(d / "MSGHDR.BBS", size);
        };
    };
    auto last_with = [](std::function<void(fixture::Message&)> emptied) {
        return [emptied](const fs::path& d) {
            Messages m = sample_messages();
            emptied(m[5]);
            board_of(m, 6).write(d);
        };
    };
    auto five_of_six = [](const fs::path& d) { board_of(sample_messages(), 5).high_msg(6).write(d); };
    const std::vector<std::string> last_dropped = {
        "MSGIDX.BBS: 1 record beyond the last header dropped, no header stands behind it: live number 6 on board 4 "
        "(18 -> 15 bytes)",
        "MSGTOIDX.BBS: 1 record beyond the last header cut off (216 -> 180 bytes)",
        "MSGINFO.BBS active_total: 6 -> 5", "MSGINFO.BBS board_active of board 4: 2 -> 1"};
    auto after = [](std::string first, std::vector<std::string> rest) {
        rest.insert(rest.begin(), std::move(first));
        return rest;
    };
    expect_repairs(
        {
            {"a consistent base", whole_sample(6), {}, {}, "summary: nothing to repair, base consistent",
             whole_sample(6)},
            {"cut after the padding of its subject", cut_headers(187 * 5 + 150),
             {"position 5: MSGHDR.BBS record cut short after 150 of 187 bytes completed as header number 6 on "
              "board 4, no field cut away (1085 -> 1122 bytes)"},
             {}, "summary: 1 change made, base consistent", whole_sample(6)},
            {"cut after its addressee and sender", cut_headers(187 * 5 + 100),
             {"position 5: MSGHDR.BBS record cut short after 100 of 187 bytes completed as header number 6 on "
              "board 4, its subject written empty (1035 -> 1122 bytes)"},
             {}, "summary: 1 change made, base consistent", last_with([](fixture::Message& m) { m.subject = ""; })},
            // The addressee record follows the header, as for every header.
            {"cut inside its addressee", cut_headers(187 * 5 + 50),
             {"position 5: MSGHDR.BBS record cut short after 50 of 187 bytes completed as header number 6 on "
              "board 4, its to_name, from_name and subject written empty (985 -> 1122 bytes)",
              "position 5: MSGTOIDX.BBS record \"Maria Schulz\" rewritten from the header: \"\""},
             {}, "summary: 2 changes made, base consistent", last_with([](fixture::Message& m) {
                 m.to = m.from = m.subject = "";
             })},
            {"cut right behind its board", cut_headers(187 * 5 + 27),
             {"position 5: MSGHDR.BBS record cut short after 27 of 187 bytes completed as header number 6 on "
              "board 4, its post_time, post_date, to_name, from_name and subject written empty (962 -> 1122 bytes)",
              "position 5: MSGTOIDX.BBS record \"Maria Schulz\" rewritten from the header: \"\""},
             {}, "summary: 2 changes made, base consistent", last_with([](fixture::Message& m) {
                 m.time = m.date = m.to = m.from = m.subject = "";
             })},
            {"cut inside its board", cut_headers(187 * 5 + 26),
             after("MSGHDR.BBS: part record of 26 bytes cut off its end (961 -> 935 bytes)", last_dropped), {},
             "summary: 5 changes made, base consistent", five_of_six},
            {"cut inside a header whose text MSGTXT.BBS does not hold", [](const fs::path& d) {
                 sample().write(d);
                 resize(d / "MSGHDR.BBS", 187 * 5 + 100);
                 resize(d / "MSGTXT.BBS", 256 * 6);
             },
             after("MSGHDR.BBS: part record of 100 bytes cut off its end (1035 -> 935 bytes)", last_dropped), {},
             "summary: 5 changes made, base consistent", five_of_six},
            {"headers gone at a record boundary, one of those left deleted", [](const fs::path& d) {
                 Messages m = sample_messages();
                 m[4].msg_attr = 0x01;
                 m[4].index_number = -1;
                 board_of(m, 6).write(d);
                 resize(d / "MSGHDR.BBS", 187 * 3);
             },
             {"MSGIDX.BBS: 3 records beyond the last header dropped, no header stands behind them: live number 4 on "
              "board 4 and live number 6 on board 4 (18 -> 9 bytes)",
              "MSGTOIDX.BBS: 3 records beyond the last header cut off (216 -> 108 bytes)",
              "MSGINFO.BBS active_total: 5 -> 3", "MSGINFO.BBS board_active of board 4: 2 -> 0"},
             {}, "summary: 4 changes made, base consistent", [](const fs::path& d) {
                 board_of(sample_messages(), 3).high_msg(6).write(d);
             }},
            // Beyond the index, the completed header is indexed as any other.
            {"cut short before it was indexed", [](const fs::path& d) {
                 write_unindexed_tail(d, 5);
                 resize(d / "MSGHDR.BBS", 187 * 5 + 100);
                 resize(d / "MSGTOIDX.BBS", 36 * 5);
             },
             {"position 5: MSGHDR.BBS record cut short after 100 of 187 bytes completed as header number 6 on "
              "board 4, its subject written empty (1035 -> 1122 bytes)",
              "position 5: index record added for header number 6 on board 4",
              "position 5: MSGTOIDX.BBS record added from the header: \"Maria Schulz\"",
              "MSGINFO.BBS high_msg: 5 -> 6", "MSGINFO.BBS active_total: 5 -> 6",
              "MSGINFO.BBS board_active of board 4: 1 -> 2"},
             {}, "summary: 6 changes made, base consistent", last_with([](fixture::Message& m) { m.subject = ""; })},
        },
        {"--salvage"});
}


// Bases damaged at random in the ways their files go wrong: a byte changed,
// a file cut short or grown, a header marked deleted, an index number or a
// counter set. On each base that the repair, with --salvage or without,
// would change, veldorin-dump --check names something, as a problem or a
// note; one the repair leaves damaged it finds inconsistent.
TEST(Repair, TheCheckNamesSomethingOnEveryBaseTheRepairWouldChange)
{
    const char* const files[] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS",
                                 "NETMAIL.BBS"};
    std::mt19937 random(28);
    auto below = [&](std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    int changed = 0;
    for (int trial = 0; trial < 150; ++trial) {
        fixture::TempDir dir;
        sample().write(dir.path());
        fixture::write_file(dir / "NETMAIL.BBS", std::string("\x02\x00\x04\x00", 4));
        std::string what;
        for (std::size_t damages = 1 + below(3); damages > 0; --damages) {
            const std::size_t kind = below(6);
            const std::string name = kind == 3   ? "MSGHDR.BBS"
                                     : kind == 4 ? "MSGIDX.BBS"
                                     : kind == 5 ? "MSGINFO.BBS"
                                                 : files[below(std::size(files))];
            Bytes bytes = fixture::read_file(dir / name);
            switch (kind) {
            case 0:
                if (!bytes.empty())
                    bytes[below(bytes.size())] = static_cast<unsigned char>(below(256));
                break;
            case 1:
                bytes.resize(bytes.size() - below(std::min<std::size_t>(bytes.size(), 400) + 1));
                break;
            case 2:
                bytes.resize(bytes.size() + 1 + below(300), static_cast<unsigned char>(below(256)));
                break;
            case 3:
                if (bytes.size() >= 187)
                    bytes[187 * below(bytes.size() / 187) + 24] |= 0x01;
                break;
            case 4:
                if (bytes.size() >= 3) {
                    const std::int16_t numbers[] = {-2, -1, 0, 1, 5, 6, 40};
                    const auto number = static_cast<std::uint16_t>(numbers[below(std::size(numbers))]);
                    const std::size_t at = 3 * below(bytes.size() / 3);
                    bytes[at] = static_cast<unsigned char>(number & 0xFF);
                    bytes[at + 1] = static_cast<unsigned char>(number >> 8);
                }
                break;
            default:
                if (bytes.size() >= 406) {
                    const std::size_t at = 2 * below(203);
                    const auto value = static_cast<std::uint16_t>(static_cast<int>(below(50)) - 5);
                    bytes[at] = static_cast<unsigned char>(value & 0xFF);
                    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
                }
                break;
            }
            fixture::write_file(dir / name, bytes);
            what += name + " ";
        }
        SCOPED_TRACE("trial " + std::to_string(trial) + ": " + what);
        const fixture::DumpResult check = fixture::run_dump(dir.path(), {"--check"});
        if (check.exit_status == 2)
            continue;  // a MSGINFO.BBS too short to read, which neither program reads
        const bool named = check.output.find("problem: ") != std::string::npos ||
                           check.output.find("note: ") != std::string::npos;
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--dry-run"}, std::vector<std::string>{"--dry-run", "--salvage"}}) {
            const fixture::DumpResult repair = fixture::run_repair(dir.path(), arguments);
            ASSERT_NE(repair.exit_status, 2) << repair.errors;
            if (repair.output.find("change: ") != std::string::npos) {
                ++changed;
                EXPECT_TRUE(named) << repair.output << "and the check:\n" << check.output;
            }
            if (repair.exit_status == 3) {
                EXPECT_EQ(check.exit_status, 1) << repair.output << check.output;
            }
        }
    }
    EXPECT_GT(changed, 100) << "too few of the bases were damaged for the repair";
}

// One line on standard error, nothing on standard output, status 2, nothing written.
TEST(RepairErrors, WrongUsageAndAMissingBaseAreOneLineAndStatusTwo)
{
    const std::string hint = " (try 'veldorin-repair --help')";
    struct Case {
        std::vector<std::string> arguments;
        std::function<void(const fs::path&)> damage;
        std::string line;
    };
    // DIR: the board directory.
    const auto missing = [](const std::string& name) {
        return "DIR/" + name + ": file is missing (looked for " + name + " in any case in DIR)";
    };
    const Case cases[] = {
        {{"--frobnicate"}, nullptr, "unknown option '--frobnicate'" + hint},
        {{"--dry-run=yes"}, nullptr, "unknown option '--dry-run=yes'" + hint},
        {{"-n"}, nullptr, "unknown option '-n'" + hint},
        {{".", "."}, nullptr, "too many arguments: '.'" + hint},
        {{""}, nullptr, "the board directory '' is empty" + hint},
        {{"nowhere"}, nullptr, "nowhere: no such directory"},
        {{}, [](const fs::path& d) { fs::remove(d / "MSGINFO.BBS"); }, missing("MSGINFO.BBS")},
        {{"--dry-run"}, [](const fs::path& d) { fs::remove(d / "MSGTXT.BBS"); }, missing("MSGTXT.BBS")},
        {{}, [](const fs::path& d) { resize(d / "MSGINFO.BBS", 405); },
         "MSGINFO.BBS: file is too short (405 bytes, its record needs 406)"},
        {{}, [](const fs::path& d) {
             fs::remove(d / "MSGHDR.BBS");
             fs::create_directory(d / "MSGHDR.BBS");
         }, "MSGHDR.BBS: cannot open file: not a regular file"},
    };
    for (const Case& c : cases) {
        std::string what = c.arguments.empty() ? c.line : c.arguments[0];
        fixture::TempDir dir;
        write_unindexed_tail(dir.path(), 4);
        if (c.damage)
            c.damage(dir.path());
        const std::map<std::string, std::string> before = snapshot(dir.path());
        fixture::DumpResult repair = fixture::run_repair(dir.path(), c.arguments);
        std::string line = c.line;
        const std::string board = fs::canonical(dir.path()).string();
        for (std::size_t at = line.find("DIR"); at != std::string::npos; at = line.find("DIR", at + board.size()))
            line.replace(at, 3, board);
        EXPECT_EQ(repair.exit_status, 2) << what;
        EXPECT_EQ(repair.output, "") << what;
        EXPECT_EQ(repair.errors, "veldorin-repair: " + line + "\n") << what;
        EXPECT_EQ(snapshot(dir.path()), before) << what;
    }
}

// A dry run is the repair made in memory: where the repair cannot write, the
// dry run fails with the same line and status, and neither writes anything.
// Both run bound by permission bits, as a sysop's account is.
TEST(RepairErrors, ADryRunFailsAsTheRepairWhereTheBaseCannotBeWritten)
{
    const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    // The directory can still be listed and entered but takes no new file. The base files in it
    // stay writable, so it is the journal that fails.
    const fs::perms no_entries = read_only | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> lock_out;
        std::string line;
    };
    const Case cases[] = {
        {"a read-only MSGIDX.BBS", [&](const fs::path& d) { fs::permissions(d / "MSGIDX.BBS", read_only); },
         "MSGIDX.BBS: cannot open: Permission denied; nothing was changed"},
        {"a directory that cannot take the journal", [&](const fs::path& d) { fs::permissions(d, no_entries); },
         "VELDORIN.JNL: cannot journal: Permission denied; nothing was changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        write_unindexed_tail(dir.path(), 4);
        c.lock_out(dir.path());
        const std::map<std::string, std::string> before = snapshot(dir.path());
        // The last argument makes the program obey the permission bits even if the tests run as
        // the superuser, who could otherwise write regardless and make both runs succeed.
        fixture::DumpResult dry = fixture::run_repair(dir.path(), {"--dry-run"}, true);
        fixture::DumpResult repair = fixture::run_repair(dir.path(), {}, true);
        // Has to come before the skip below, which leaves the test at once: a directory without
        // write permission could not be emptied when `dir` is destroyed.
        fs::permissions(dir.path(), fs::perms::owner_all);
        if (dry.exit_status == fixture::CANNOT_BIND_STATUS)
            GTEST_SKIP() << "the superuser's power over file permissions cannot be given up here";
        EXPECT_EQ(dry.exit_status, 2);
        EXPECT_EQ(dry.output, "");
        EXPECT_EQ(dry.errors, "veldorin-repair: " + c.line + "\n");
        EXPECT_EQ(repair.exit_status, dry.exit_status);
        EXPECT_EQ(repair.output, dry.output);
        EXPECT_EQ(repair.errors, dry.errors);
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

TEST(RepairErrors, HelpAndVersionGoToStandardOutput)
{
    fixture::TempDir dir;  // no board at all: neither looks at one
    fixture::DumpResult version = fixture::run_repair(dir.path(), {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.output, fixture::version_lines("veldorin-repair"));
    EXPECT_EQ(version.errors, "");
    for (const char* option : {"--help", "-h"}) {
        fixture::DumpResult help = fixture::run_repair(dir.path(), {"--dry-run", option, "--bogus"});
        EXPECT_EQ(help.exit_status, 0);
        EXPECT_EQ(help.errors, "");
        EXPECT_EQ(help.output.rfind("Usage: veldorin-repair [OPTION]... [DIRECTORY]\n", 0), 0u) << help.output;
        EXPECT_NE(help.output.find("--dry-run"), std::string::npos);
        EXPECT_NE(help.output.find("--salvage"), std::string::npos);
        EXPECT_NE(help.output.find("--apply-journal FILE"), std::string::npos);
        EXPECT_NE(help.output.find("--discard-journal FILE"), std::string::npos);
    }
    EXPECT_EQ(fixture::run_repair(dir.path(), {"--bogus", "--help"}).exit_status, 2);
}

// The files are found as veldorin finds them, and written under the names they have.
TEST(Repair, WorksInAGivenDirectoryOnFilesNamedInAnyCase)
{
    fixture::TempDir dir;
    fs::path board = dir / "board";
    write_unindexed_tail(board, 4);
    for (const char* name : {"CONFIG.BBS", "MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"}) {
        std::string lower = name;
        // std::tolower is undefined for negative values other than EOF, so the character is made
        // unsigned first.
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fs::rename(board / name, board / lower);
    }
    // The run starts in the parent directory, and "--" ends the options, so "board" can only be
    // the directory. Status 1 means that changes were made and no damage is left.
    fixture::DumpResult repair = fixture::run_repair(dir.path(), {"--", "board"});
    EXPECT_EQ(repair.exit_status, 1) << repair.output << repair.errors;
    fixture::TempDir want;
    sample().write(want.path());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(board))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // The complete list is compared, which catches a second file written under an upper-case name
    // as well as a journal left behind. It is sorted first because a directory is listed in no
    // fixed order.
    EXPECT_EQ(names, (std::vector<std::string>{"config.bbs", "msghdr.bbs", "msgidx.bbs", "msginfo.bbs",
                                               "msgtoidx.bbs", "msgtxt.bbs"}));
    for (const char* name : INDEXED_FILES) {
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(fixture::read_file(board / lower), fixture::read_file(want / name)) << name;
    }
}

}  // namespace
