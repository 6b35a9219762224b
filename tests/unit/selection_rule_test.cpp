// The one selection rule: what it says of each kind of message, and that the
// journal's plan and the board pass, which both ask it, never disagree (a
// disagreement would rewrite a record whose old bytes the journal's first
// batch does not hold).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "board_builder.h"
#include "forward/selection.h"
#include "in_process.h"
#include "msgbase/message_base.h"
#include "platform/dos_names.h"
#include "platform/posix_file_system.h"
#include "run_binary.h"
#include "script/tables.h"

namespace {

namespace fs = std::filesystem;
using veldorin::Selection;

veldorin::NameEntry name_entry(const char* name, std::initializer_list<std::int16_t> groups = {})
{
    veldorin::NameEntry entry;
    std::strncpy(entry.name, name, sizeof entry.name - 1);
    for (std::int16_t g : groups)
        entry.groups[entry.group_count++] = g;
    entry.file_valid = 1;
    return entry;
}

veldorin::FromBoardEntry board_entry(std::uint8_t board, std::initializer_list<std::int16_t> groups = {})
{
    veldorin::FromBoardEntry entry;
    entry.board_number = board;
    for (std::int16_t g : groups)
        entry.groups[entry.group_count++] = g;
    entry.mode_file = 1;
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
    veldorin::MessageBase base(files, names);
    base.open();
    base.load();
    veldorin::SelectionCache cache(tables, base);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        veldorin::MsgHdrRecord header{};
        veldorin::Verdict verdict =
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
    veldorin::MessageBase base(files, names);
    base.open();
    base.load();
    veldorin::SelectionCache cache(tables, base);
    veldorin::MsgHdrRecord header{};
    EXPECT_EQ(cache.select(base, tables.board_table[0], 0, header).selection, Selection::selected);
    veldorin::Verdict cut = cache.select(base, tables.board_table[0], 1, header);
    EXPECT_EQ(cut.selection, Selection::unreadable);
    EXPECT_EQ(cut.read.status(), veldorin::IoStatus::short_count);
    base.close_quietly();
    fs::current_path(before);
}

// The system's file system, counting the transfers into the journal.
class JournalWrites final : public veldorin::FileSystem {
public:
    int writes = 0;

    veldorin::IoResult open(const std::string& path, veldorin::OpenMode mode,
                            std::unique_ptr<veldorin::File>& file) override
    {
        return real_.open(path, mode, file);
    }
    veldorin::IoResult create(const std::string& path, std::unique_ptr<veldorin::File>& file) override
    {
        std::unique_ptr<veldorin::File> real;
        veldorin::IoResult created = real_.create(path, real);
        if (created.ok() && fs::path(path).filename() == "VELDORIN.JNL")
            file = std::make_unique<Counted>(std::move(real), writes);
        else
            file = std::move(real);
        return created;
    }
    veldorin::IoResult remove(const std::string& path) override { return real_.remove(path); }
    veldorin::IoResult sync_directory(const std::string& directory) override { return real_.sync_directory(directory); }
    veldorin::IoResult list_directory(const std::string& directory, const NameVisitor& each) override
    {
        return real_.list_directory(directory, each);
    }
    veldorin::PathStatus status(const std::string& path) override { return real_.status(path); }
    bool entry_exists(const std::string& path) override { return real_.entry_exists(path); }
    bool may_write(const std::string& path) override { return real_.may_write(path); }

private:
    class Counted final : public veldorin::File {
    public:
        Counted(std::unique_ptr<veldorin::File> real, int& writes)
            : File(real->path()), real_(std::move(real)), writes_(writes)
        {
        }
        veldorin::IoResult read(void* b, std::size_t n) override { return real_->read(b, n); }
        veldorin::IoResult write(const void* b, std::size_t n) override
        {
            ++writes_;
            return real_->write(b, n);
        }
        veldorin::IoResult seek(std::uint64_t o) override { return real_->seek(o); }
        veldorin::IoResult seek_end() override { return real_->seek_end(); }
        veldorin::IoResult tell() override { return real_->tell(); }
        veldorin::IoResult read_at(std::uint64_t o, void* b, std::size_t n) override { return real_->read_at(o, b, n); }
        veldorin::IoResult write_at(std::uint64_t o, const void* b, std::size_t n) override
        {
            ++writes_;
            return real_->write_at(o, b, n);
        }
        veldorin::IoResult truncate(std::uint64_t s) override { return real_->truncate(s); }
        veldorin::IoResult sync() override { return real_->sync(); }
        veldorin::IoResult try_lock(veldorin::LockKind k, std::uint64_t o, std::uint64_t l) override
        {
            return real_->try_lock(k, o, l);
        }
        veldorin::IoResult close() override { return real_->close(); }
        bool is_open() const override { return real_->is_open(); }
        veldorin::FileIdentity identity() const override { return real_->identity(); }

    private:
        std::unique_ptr<veldorin::File> real_;
        int& writes_;
    };
    veldorin::PosixFileSystem real_;
};

// A random board and script: a few boards, addressees written in several
// ways, marked and deleted messages, groups on both sides, names repeated,
// every combination of ways, KEEP and DELETE.
void random_job(const fs::path& dir, std::mt19937& random)
{
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* const people[] = {"John Doe", "  john   DOE", "Maria Schulz", "Anna Berger", "Peter Pan",
                                  "Nobody",   "JOHN DOE "};
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail");
    for (int b = 2; b <= 5; ++b)
        board.area(b, "Area " + std::to_string(b));
    const int messages = 1 + pick(40);
    for (int i = 0; i < messages; ++i) {
        fixture::Message m;
        m.board = static_cast<std::uint8_t>(1 + pick(5));
        m.to = people[pick(7)];
        m.text = "Text " + std::to_string(i) + "\r";
        if (pick(8) == 0)
            m.msg_attr = 0x80;
        if (pick(10) == 0)
            m.index_number = -1;
        board.message(m);
    }
    board.write(dir);

    auto groups = [&] {
        std::string out;
        for (int g = pick(3); g > 0; --g)
            out += " @" + std::to_string(1 + pick(4));
        return out;
    };
    std::string script = "DISPLAYLOG NO\n";
    const char* const names[] = {"John Doe", "Maria Schulz", "Anna Berger", "Peter Pan"};
    const char* const ways[] = {"NODE 2:310/7", "BOARD #4", "FILE OUT.TXT", "NODE 2:310/9 FILE OUT.TXT",
                                "BOARD #5 FILE OTHER.TXT", "NODE 2:310/8 BOARD #2 FILE OUT.TXT"};
    const char* const disposals[] = {"", ", KEEP", ", DELETE"};
    for (int n = 1 + pick(6); n > 0; --n)
        script += std::string("NAME ") + names[pick(4)] + groups() + ", " + ways[pick(6)] + disposals[pick(3)] + "\n";
    const char* const modes[] = {"NODE", "BOARD", "FILE", "NODE FILE", "BOARD FILE", "NODE BOARD FILE"};
    for (int e = 1 + pick(6); e > 0; --e)
        script += "FROMBOARD #" + std::to_string(1 + pick(5)) + groups() + ", " + modes[pick(6)] + "\n";
    if (pick(2) == 0)
        script += "KEEPORIGINAL YES\n";
    fixture::write_file(dir / "S.SCR", script);
}

TEST(SelectionRule, ThePlanHoldsEveryRecordThePassRewrites)
{
    std::mt19937 random(20261225);
    int journaled = 0;
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        fixture::TempDir dir;
        random_job(dir.path(), random);
        JournalWrites files;
        fixture::InProcessRun run = fixture::run_in_process(dir.path(), files);
        ASSERT_TRUE(run.level == 0 || run.level == 1) << run.console << fixture::read_text_file(dir / "S.SCR");
        // The first batch, written in one transfer, held all the pass needed.
        EXPECT_LE(files.writes, 1) << fixture::read_text_file(dir / "S.SCR");
        // A run that forwarded something was protected.
        if (run.level == 1) {
            EXPECT_EQ(files.writes, 1) << fixture::read_text_file(dir / "S.SCR");
        }
        journaled += files.writes;
    }
    EXPECT_GT(journaled, 100);
}

}  // namespace
