// The one selection rule, which the journal's plan and the board pass both
// ask: what it says of each kind of message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "board_builder.h"
#include "forward/selection.h"
#include "msgbase/message_base.h"
#include "msgbase/record_store.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/dos_names.h"
#include "platform/posix_file_system.h"
#include "run_binary.h"
#include "script/tables.h"

namespace {

namespace fs = std::filesystem;
using veldorin::Selection;

// The base of a board directory, opened and loaded as the run opens it, the
// directory the current one until the end of the scope.
struct OpenedBase {
    explicit OpenedBase(const fs::path& dir) : before(fs::current_path())
    {
        fs::current_path(dir);
        base.open();
        base.load();
    }
    ~OpenedBase()
    {
        base.close_quietly();
        fs::current_path(before);
    }
    OpenedBase(const OpenedBase&) = delete;
    OpenedBase& operator=(const OpenedBase&) = delete;

    const fs::path before;
    veldorin::PosixFileSystem files;
    veldorin::DosNames names{files};
    veldorin::Transaction changes{files, ""};
    veldorin::MessageBase base{changes, names};
};

veldorin::NameEntry name_entry(const char* name, std::initializer_list<int> groups = {})
{
    veldorin::NameEntry entry;
    entry.name = name;
    for (int g : groups)
        entry.groups[entry.group_count++] = g;
    entry.file_valid = true;
    return entry;
}

veldorin::FromBoardEntry board_entry(std::uint8_t board, std::initializer_list<int> groups = {})
{
    veldorin::FromBoardEntry entry;
    entry.board_number = board;
    for (int g : groups)
        entry.groups[entry.group_count++] = g;
    entry.mode_file = true;
    return entry;
}

TEST(SelectionRule, SaysWhyAsSoonAsItKnows)
{
    struct Case {
        const char* name;
        std::uint8_t board;
        const char* to;
        std::optional<std::int16_t> index_number;
        std::uint8_t msg_attr;
        int entry;  // of the board table
        Selection expected;
        int name_index;  // of the name table, for a verdict that knows the name; -1 otherwise
    };
    const Case cases[] = {
        {"selected", 5, "john doe", {}, 0, 0, Selection::selected, 0},
        {"on another board", 6, "John Doe", {}, 0, 0, Selection::other_board, -1},
        {"number 0", 5, "John Doe", 0, 0, 0, Selection::not_live, -1},
        {"deleted", 5, "John Doe", -1, 0, 0, Selection::not_live, -1},
        {"nobody listed", 5, "Somebody Else", {}, 0, 0, Selection::no_listed_name, -1},
        {"a trailing blank", 5, "John Doe ", {}, 0, 0, Selection::no_listed_name, -1},
        {"groups that do not meet", 5, "Anna Berger", {}, 0, 1, Selection::groups_differ, 2},
        {"groups that meet", 5, "Anna Berger", {}, 0, 2, Selection::selected, 2},
        {"marked forwarded", 5, "John Doe", {}, 0x80, 0, Selection::forwarded, 0},
        {"the deleted bit alone", 5, "John Doe", {}, 0x01, 0, Selection::selected, 0},
        {"the first of two equal names", 5, "PETER PAN", {}, 0, 0, Selection::selected, 3},
    };
    veldorin::ScriptTables tables;
    tables.name_table[0] = name_entry("JOHN DOE");
    tables.name_table[1] = name_entry("MARIA SCHULZ");
    tables.name_table[2] = name_entry("ANNA BERGER", {3});
    tables.name_table[3] = name_entry("PETER PAN", {9});
    tables.name_table[4] = name_entry("PETER PAN");
    tables.name_entry_count = 5;
    tables.board_table[0] = board_entry(5);
    tables.board_table[1] = board_entry(5, {1, 2});
    tables.board_table[2] = board_entry(5, {2, 3});
    tables.board_entry_count = 3;

    fixture::TempDir dir;
    fixture::Board board;
    board.netmail_board(1).area(5, "General").area(6, "Other");
    for (const Case& c : cases) {
        fixture::Message m;
        m.board = c.board;
        m.to = c.to;
        m.msg_attr = c.msg_attr;
        m.index_number = c.index_number;
        board.message(m);
    }
    board.write(dir.path());
    OpenedBase opened(dir.path());
    veldorin::MessageBase& base = opened.base;
    veldorin::SelectionCache cache(tables, base);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        veldorin::MsgHdrRecord header{};
        veldorin::SelectionVerdict verdict =
            cache.select(base, tables.board_table[static_cast<std::size_t>(c.entry)], i, header);
        EXPECT_EQ(verdict.selection, c.expected);
        EXPECT_EQ(verdict.name, c.name_index < 0 ? nullptr : &tables.name_table[static_cast<std::size_t>(c.name_index)]);
        if (verdict.selection == Selection::selected) {
            EXPECT_EQ(header.to_name.get(), c.to);
        }
    }
}

TEST(SelectionRule, AHeaderThatCannotBeReadIsReportedNotSkipped)
{
    veldorin::ScriptTables tables;
    tables.name_table[0] = name_entry("JOHN DOE");
    tables.name_entry_count = 1;
    tables.board_table[0] = board_entry(5);
    tables.board_entry_count = 1;
    fixture::TempDir dir;
    fixture::Board board;
    board.area(5, "General");
    fixture::Message m;
    m.board = 5;
    board.message(m).message(m);
    board.write(dir.path());
    fs::resize_file(dir / "MSGHDR.BBS", 187 + 100);
    OpenedBase opened(dir.path());
    veldorin::MessageBase& base = opened.base;
    veldorin::SelectionCache cache(tables, base);
    veldorin::MsgHdrRecord header{};
    EXPECT_EQ(cache.select(base, tables.board_table[0], 0, header).selection, Selection::selected);
    veldorin::SelectionVerdict cut = cache.select(base, tables.board_table[0], 1, header);
    EXPECT_EQ(cut.selection, Selection::unreadable);
    EXPECT_EQ(cut.read.status(), veldorin::IoStatus::short_count);
}

// What the first scan learnt of a message marked forwarded holds for the
// rest of the run: its header is not read again (here the file is cut
// behind the scan's back, which a second read would meet).
TEST(SelectionRule, AMessageLearntToBeMarkedForwardedIsNotReadAgain)
{
    veldorin::ScriptTables tables;
    tables.name_table[0] = name_entry("JOHN DOE");
    tables.name_entry_count = 1;
    tables.board_table[0] = board_entry(5);
    tables.board_table[1] = board_entry(5);
    tables.board_entry_count = 2;
    fixture::TempDir dir;
    fixture::Board board;
    board.area(5, "General");
    constexpr std::size_t MESSAGES = 2 * veldorin::RecordStore::RUN_RECORDS + 10;
    fixture::Message m;
    m.board = 5;
    m.msg_attr = 0x80;
    for (std::size_t i = 0; i < MESSAGES; ++i)
        board.message(m);
    board.write(dir.path());
    OpenedBase opened(dir.path());
    veldorin::MessageBase& base = opened.base;
    veldorin::SelectionCache cache(tables, base);
    veldorin::MsgHdrRecord header{};
    for (std::size_t i = 0; i < MESSAGES; ++i)
        ASSERT_EQ(cache.select(base, tables.board_table[0], i, header).selection, Selection::forwarded);
    fs::resize_file(dir / "MSGHDR.BBS", 0);
    for (const veldorin::FromBoardEntry* entry : {&tables.board_table[0], &tables.board_table[1]})
        for (std::size_t i = 0; i < MESSAGES; ++i)
            ASSERT_EQ(cache.select(base, *entry, i, header).selection, Selection::forwarded) << "position " << i;
}

// The addressee lookup on folded keys against the rule as plainly stated:
// the key is the field up to a NUL with leading blanks dropped, blank runs
// made one and ASCII letters in upper case, and the first entry whose name,
// or code page 437 form, equals it answers. Random tables (UTF-8 names with
// their code page 437 forms, repeated names, names that no key can equal)
// and random addressees (case variants, blanks anywhere, NULs, code page 437
// bytes, length bytes beyond the field or negative).
TEST(SelectionRule, FoldedKeysFindWhatThePlainRuleFinds)
{
    auto plain_key = [](const veldorin::MsgHdrRecord& header) {
        std::string key;
        const auto count = static_cast<std::int8_t>(header.to_name.length);
        const std::size_t chars = count <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(count), 35);
        for (std::size_t i = 0; i < chars && header.to_name.chars[i] != 0; ++i) {
            const char c = static_cast<char>(header.to_name.chars[i]);
            if (c == ' ' && (key.empty() || key.back() == ' '))
                continue;
            key += veldorin::upper_ascii(c);
        }
        return key;
    };
    auto plain_find = [](const veldorin::ScriptTables& tables, const std::string& key) {
        for (int i = 0; i < tables.name_entry_count; ++i) {
            const veldorin::NameEntry& entry = tables.name_table[static_cast<std::size_t>(i)];
            if (entry.name == key || (!entry.cp437_name.empty() && entry.cp437_name == key))
                return i;
        }
        return -1;
    };
    const std::vector<std::string> words = {"JOHN", "DOE", "MÜLLER", "ÅSA", "ÉLAN", "SYSOP", "X", "BJÖRN", "AL"};
    std::mt19937 random(30);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (int trial = 0; trial < 40; ++trial) {
        veldorin::ScriptTables tables;
        tables.name_entry_count = 1 + static_cast<int>(pick(60));
        for (int i = 0; i < tables.name_entry_count; ++i) {
            veldorin::NameEntry& entry = tables.name_table[static_cast<std::size_t>(i)];
            if (i > 0 && pick(6) == 0) {
                entry.name = tables.name_table[pick(static_cast<std::size_t>(i))].name;  // a name again
            } else {
                for (std::size_t w = 0, n = 1 + pick(4); w < n; ++w)
                    entry.name += (w > 0 ? " " : "") + words[pick(words.size())];
            }
            switch (pick(12)) {
            case 0: entry.name = "john doe"; break;      // no key has lower case
            case 1: entry.name = "JOHN  DOE"; break;     // nor a run of blanks
            case 2: entry.name += std::string(40, 'Z'); break;  // nor 36 characters or more
            default: break;
            }
            if (std::optional<std::string> board_form = veldorin::utf8_to_cp437(entry.name);
                board_form && *board_form != entry.name)
                entry.cp437_name = *board_form;
        }
        const veldorin::AddresseeTable table(tables);
        for (int h = 0; h < 500; ++h) {
            std::string text;
            const veldorin::NameEntry& like = tables.name_table[pick(static_cast<std::size_t>(tables.name_entry_count))];
            std::string base = pick(3) == 0 && !like.cp437_name.empty() ? like.cp437_name : like.name;
            if (pick(8) == 0)
                base = std::string(1, static_cast<char>(random() & 0xFF)) + base.substr(0, base.size() / 2);
            for (std::size_t i = 0; i < pick(3); ++i)
                text += ' ';
            for (char c : base) {
                text += (c >= 'A' && c <= 'Z' && pick(3) == 0) ? static_cast<char>(c - 'A' + 'a') : c;
                if (c == ' ')
                    text.append(pick(3), ' ');
            }
            text.append(pick(3) == 0 ? pick(3) : 0, ' ');
            if (pick(10) == 0)
                text.insert(pick(text.size() + 1), 1, '\0');
            veldorin::MsgHdrRecord header{};
            const std::size_t stored = std::min<std::size_t>(text.size(), 35);
            std::memcpy(header.to_name.chars, text.data(), stored);
            header.to_name.length = static_cast<std::uint8_t>(stored);
            if (pick(20) == 0)
                header.to_name.length = static_cast<std::uint8_t>(pick(2) == 0 ? 36 + pick(90) : 0x80 + pick(128));
            const std::string key = plain_key(header);
            SCOPED_TRACE(testing::Message() << "trial " << trial << ", key \"" << key << "\"");
            EXPECT_EQ(table.find(veldorin::addressee_key(header)), plain_find(tables, key));
        }
    }
}

}  // namespace
