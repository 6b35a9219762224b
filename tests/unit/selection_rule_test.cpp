// The one selection rule, which the journal's plan and the board pass both
// ask: what it says of each kind of message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "board_builder.h"
#include "forward/selection.h"
#include "msgbase/message_base.h"
#include "platform/dos_names.h"
#include "platform/posix_file_system.h"
#include "run_binary.h"
#include "script/tables.h"

namespace {

namespace fs = std::filesystem;
using veldorin::Selection;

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
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    veldorin::PosixFileSystem files;
    veldorin::DosNames names(files);
    veldorin::Transaction changes(files, "");
    veldorin::MessageBase base(changes, names);
    base.open();
    base.load();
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
    base.close_quietly();
    fs::current_path(before);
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
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    veldorin::PosixFileSystem files;
    veldorin::DosNames names(files);
    veldorin::Transaction changes(files, "");
    veldorin::MessageBase base(changes, names);
    base.open();
    base.load();
    veldorin::SelectionCache cache(tables, base);
    veldorin::MsgHdrRecord header{};
    EXPECT_EQ(cache.select(base, tables.board_table[0], 0, header).selection, Selection::selected);
    veldorin::SelectionVerdict cut = cache.select(base, tables.board_table[0], 1, header);
    EXPECT_EQ(cut.selection, Selection::unreadable);
    EXPECT_EQ(cut.read.status(), veldorin::IoStatus::short_count);
    base.close_quietly();
    fs::current_path(before);
}

}  // namespace
