// The script's tables make their entries only as far as they are written,
// yet behave as the fixed tables they stand for: every entry blank until
// written, and an entry's place fixed for the table's life, since the
// selection keeps pointers to names and counts them from data().
#include <gtest/gtest.h>

#include "script/tables.h"

namespace {

using veldorin::MAX_NAME_ENTRIES;
using veldorin::NameEntry;
using veldorin::ScriptTables;

TEST(EntryTable, EntriesAreBlankUntilWrittenAndKeepTheirPlace)
{
    ScriptTables tables;
    const ScriptTables& seen = tables;
    EXPECT_EQ(seen.name_table.begin(), seen.name_table.end());
    EXPECT_EQ(tables.board_table[7].group_count, 0);
    EXPECT_EQ(tables.board_table[7].board_name, "");

    tables.name_table[0].name = "JOHN DOE";
    tables.name_table[0].groups[0] = 3;
    const NameEntry* john = &tables.name_table[0];
    // Writing far beyond makes the entries between, blank, and moves none.
    tables.name_table[MAX_NAME_ENTRIES - 1].name = "LAST ONE";
    EXPECT_EQ(&tables.name_table[0], john);
    EXPECT_EQ(&seen.name_table[MAX_NAME_ENTRIES - 1] - seen.name_table.data(), MAX_NAME_ENTRIES - 1);
    EXPECT_EQ(seen.name_table[1].name, "");
    EXPECT_FALSE(seen.name_table[1].file_valid);
    EXPECT_EQ(seen.name_table.end() - seen.name_table.begin(), MAX_NAME_ENTRIES);

    // A copy is a table of its own, with the same entries.
    ScriptTables copy = tables;
    copy.name_table[0].name = "JANE DOE";
    EXPECT_EQ(seen.name_table[0].name, "JOHN DOE");
    EXPECT_EQ(copy.name_table[MAX_NAME_ENTRIES - 1].name, "LAST ONE");
    EXPECT_EQ(copy.name_table[0].groups[0], 3);
}

}  // namespace
