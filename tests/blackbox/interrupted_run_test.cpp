// What a forwarding run without a journal leaves when it is killed after any of its writes, brought
// back in step by veldorin-repair: every message it had written is reachable through the index,
// and a run afterwards forwards again only the message it was killed in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base_check.h"
#include "board_builder.h"
#include "landed_run.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t NETMAIL = 1, GENERAL = 2, PRIVMAIL = 4;

const char* const SCRIPT = "DISPLAYLOG NO\n"
                           "NAME John Doe, NODE 2:310/7, KEEP\n"
                           "NAME Maria Schulz, BOARD #4, DELETE\n"
                           "NAME Anna Berger, NODE 2:310/9 BOARD #4, DELETE\n"
                           "FROMBOARD #2, NODE BOARD\n";

// General holds four messages for listed persons and one for nobody; every
// subject is its own, so that each forwarded copy can be told apart.
void write_board(const fs::path& dir)
{
    fixture::Board board;
    board.netmail_board(NETMAIL).area(NETMAIL, "Netmail").area(GENERAL, "General").area(PRIVMAIL, "Privmail");
    auto add = [&](std::uint8_t on, const char* to, const char* subject, std::string text = "Hello.\r") {
        fixture::Message m;
        m.board = on;
        m.to = to;
        m.subject = subject;
        m.text = std::move(text);
        board.message(m);
    };
    add(GENERAL, "John Doe", "Mail 0");
    add(GENERAL, "Maria Schulz", "Mail 1", std::string(400, 'm') + "\r");
    add(GENERAL, "Somebody Else", "Mail 2");
    add(GENERAL, "Anna Berger", "Mail 3");
    add(NETMAIL, "John Doe", "Earlier netmail");
    add(GENERAL, "John Doe", "Mail 5");
    add(PRIVMAIL, "Maria Schulz", "Earlier copy");
    board.write(dir);
    fixture::write_file(dir / "RUN.SCR", std::string(SCRIPT));
}

// What the script does to that board, in the order a run does it.
std::vector<fixture::Forwarding> job()
{
    fixture::Forwarding john{0, NETMAIL, 310, 7, std::nullopt, false};
    fixture::Forwarding maria{1, std::nullopt, 0, 0, PRIVMAIL, true};
    fixture::Forwarding anna{3, NETMAIL, 310, 9, PRIVMAIL, true};
    fixture::Forwarding john_again{5, NETMAIL, 310, 7, std::nullopt, false};
    return {john, maria, anna, john_again};
}

// Live messages on `board` with this subject.
int reachable(const fixture::Base& base, const std::string& subject, std::uint8_t board)
{
    int found = 0;
    for (std::size_t p = 0; p < base.index.size() && p < base.headers.size(); ++p)
        if (base.index[p].msg_number >= 1 && base.index[p].board == board && base.headers[p].subject == subject)
            ++found;
    return found;
}

std::string subject_of(const fixture::Forwarding& entry)
{
    return "Mail " + std::to_string(entry.position);
}

TEST(RepairAfterInterruptedRun, TheJobIsTheScriptsOnAFreshBoard)
{
    fixture::TempDir dir;
    write_board(dir.path());
    ASSERT_EQ(fixture::run_veldorin(dir.path(), {"RUN.SCR"}).exit_status, 1);
    fixture::Base base = fixture::read_base(dir.path());
    for (const fixture::Forwarding& entry : job()) {
        EXPECT_EQ(reachable(base, subject_of(entry), NETMAIL), entry.netmail_board ? 1 : 0) << entry.position;
        EXPECT_EQ(reachable(base, subject_of(entry), PRIVMAIL), entry.copy_board ? 1 : 0) << entry.position;
    }
    EXPECT_EQ(reachable(base, "Mail 2", NETMAIL) + reachable(base, "Mail 2", PRIVMAIL), 0);
}

TEST(RepairAfterInterruptedRun, KilledAfterEachWriteWholeOrTorn)
{
    fixture::TempDir plan_dir;
    write_board(plan_dir.path());
    const std::vector<fixture::Forwarding> entries = job();
    const fixture::LandedRun run = fixture::plan_landed_run(plan_dir.path(), entries);
    ASSERT_GT(run.writes.size(), 20u);

    for (std::size_t k = 0; k <= run.writes.size(); ++k) {
        for (bool torn : {false, true}) {
            if (torn && k == 0)
                continue;
            SCOPED_TRACE("killed after write " + std::to_string(k) + (torn ? ", torn: " : ": ") +
                         (k == 0 ? "none" : run.writes[k - 1].what));
            // A write counts as made when it reached the disk whole; a torn
            // rewrite of a header still carries the new attribute byte.
            auto made = [&](std::size_t write) { return write + 1 < k || (write + 1 == k && !torn); };
            auto disposed = [&](std::size_t entry) { return run.disposal_write[entry] < k; };

            fixture::TempDir dir;
            write_board(dir.path());
            fixture::make_landed_writes(dir.path(), run, k, torn);

            fixture::DumpResult repair = fixture::run_repair(dir.path(), {});
            EXPECT_TRUE(repair.exit_status == 0 || repair.exit_status == 1) << repair.output << repair.errors;
            EXPECT_EQ(repair.output.find("damage: "), std::string::npos) << repair.output;
            fixture::expect_base_consistent(dir.path());

            // Every netmail and copy of a message whose original was marked
            // or deleted is indexed again; those of the message in hand, whose
            // original still waits, are cut off for the next run to redo.
            fixture::Base base = fixture::read_base(dir.path());
            for (const fixture::AppendedMessage& m : run.appended) {
                if (!made(m.header_write))
                    continue;
                if (!disposed(m.forwarding)) {
                    EXPECT_GE(m.position, base.index.size()) << "message " << m.number << " of the message in hand";
                    continue;
                }
                ASSERT_LT(m.position, base.index.size()) << "message " << m.number;
                EXPECT_EQ(base.index[m.position].msg_number, m.number);
                EXPECT_EQ(base.index[m.position].board, m.board);
                EXPECT_EQ(base.headers[m.position].msg_number, m.number);
            }

            fixture::RunResult after = fixture::run_veldorin(dir.path(), {"RUN.SCR"});
            EXPECT_TRUE(after.exit_status == 0 || after.exit_status == 1) << after.output;
            fixture::expect_base_consistent(dir.path());
            base = fixture::read_base(dir.path());
            // Every way of every message once: nothing lost, nothing twice.
            for (std::size_t e = 0; e < entries.size(); ++e) {
                for (std::uint8_t way : {NETMAIL, PRIVMAIL}) {
                    bool wanted = way == NETMAIL ? entries[e].netmail_board.has_value()
                                                 : entries[e].copy_board.has_value();
                    int expected = wanted ? 1 : 0;
                    EXPECT_EQ(reachable(base, subject_of(entries[e]), way), expected)
                        << subject_of(entries[e]) << " on board " << int{way};
                }
            }
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

}  // namespace
