// An export file that cannot be opened when a message needs it: the
// message's netmail and copy, already written, are taken back with it, and
// the messages completed before it stay.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "base_check.h"
#include "board_builder.h"
#include "forwarding_file_system.h"
#include "in_process.h"
#include "platform/posix_file_system.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

// The system's file system, where no more files can be opened when the
// export file is opened to be appended to.
class NoDescriptorForTheExport final : public fixture::ForwardingFileSystem {
public:
    // posix_ is constructed after the base, so the base constructor may keep hold of it but must
    // not call it yet.
    NoDescriptorForTheExport() : ForwardingFileSystem(posix_) {}
    veldorin::IoResult open(const std::string& path, veldorin::OpenMode mode,
                            std::unique_ptr<veldorin::File>& file) override
    {
        // Only opening to append fails, and only for this name in whatever directory; other modes
        // and files go through to the real file system.
        if (mode == veldorin::OpenMode::append && fs::path(path).filename() == "JOHN.TXT")
            return veldorin::IoResult::failure(EMFILE);
        return ForwardingFileSystem::open(path, mode, file);
    }

private:
    veldorin::PosixFileSystem posix_;
};

TEST(EarlyEnd, AnExportFileThatCannotBeOpenedUndoesTheNetmailAndCopyOfItsMessage)
{
    fixture::TempDir dir;
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(5, "General").area(6, "Privmail");
    fixture::Message jane;
    jane.board = 5;
    jane.to = "Jane Roe";
    // John's message differs from Jane's in the addressee alone, so the script decides what
    // happens to each.
    fixture::Message john = jane;
    john.to = "John Doe";
    board.message(jane).message(john);
    board.write(dir.path());
    // Jane has only a NODE item, so her message completes without a file. John's needs netmail,
    // copy and file, and fails at the last.
    fixture::write_file(dir / "S.SCR", std::string("NAME Jane Roe, NODE 2:310/8\n"
                                                   "NAME John Doe, NODE 2:310/7 BOARD #6 FILE JOHN.TXT\n"
                                                   "FROMBOARD #5, NODE BOARD FILE\n"));
    // Empty from the start, so any byte found in it later would come from the run.
    fixture::write_file(dir / "JOHN.TXT", std::string());
    const auto before = fixture::snapshot(dir.path());
    NoDescriptorForTheExport files;
    fixture::InProcessRun run = fixture::run_in_process(dir.path(), files);
    fixture::expect_base_consistent(dir.path());
    EXPECT_EQ(run.level, 3);
    // The lines about netmail No. 4 and the copy stay on the console although both are undone
    // afterwards: it tells what was tried, not what was kept.
    EXPECT_EQ(fixture::mask_stamps(run.console),
              fixture::banner() + "Process of forwarding mail startet  at   <DATE>   <TIME>\n" +
                  std::string(79, '+') +
                  "\nProcessing board GENERAL\nMsg (No. 1) to JANE ROE from SYSOP\n"
                  "  Forwarding as netmail-message No. 3\nMsg (No. 2) to JOHN DOE from SYSOP\n"
                  "  Forwarding as netmail-message No. 4\n  Forwarding as message-copy to board PRIVMAIL" +
                  fixture::failure_lines("Can't open ASCII file <JOHN.TXT>!", 3));
    auto after = fixture::snapshot(dir.path());
    EXPECT_EQ(after["JOHN.TXT"], "");
    // Three bytes a record, the number's low byte first, then the board: message 1 is marked
    // deleted with -1, message 2 is still on board 5, and Jane's netmail is number 3 on board 1.
    // The length 9 is given because the zero byte would otherwise end the string.
    EXPECT_EQ(after["MSGIDX.BBS"], std::string("\xFF\xFF\x05\x02\x00\x05\x03\x00\x01", 9));
    // Two original headers and Jane's netmail; had John's netmail and copy stayed, there would be
    // five.
    EXPECT_EQ(after["MSGHDR.BBS"].size(), 3u * 187);
    EXPECT_EQ(after["MSGTOIDX.BBS"].size(), 3u * 36);
    EXPECT_EQ(after["MSGTXT.BBS"].size(), before.at("MSGTXT.BBS").size() + 256);
    // The second header is John's original, which must be byte for byte as before the run.
    EXPECT_EQ(after["MSGHDR.BBS"].substr(187, 187), before.at("MSGHDR.BBS").substr(187, 187));
    fixture::Base base = fixture::read_base(dir.path());
    EXPECT_EQ(base.high_msg, 3);
    // The two are John's original and Jane's netmail; Jane's original is deleted.
    EXPECT_EQ(base.active_total, 2);
    EXPECT_EQ(base.board_active[6], 0);
    // The journal must be gone even after a run that failed.
    EXPECT_FALSE(fs::exists(dir / "VELDORIN.JNL"));
}

}  // namespace
