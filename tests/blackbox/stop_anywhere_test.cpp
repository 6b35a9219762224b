// The built programs stopped by SIGINT, SIGTERM and SIGHUP where a sysop's
// Ctrl-C meets them: before the base is open (held at the log's first line,
// a FIFO that is full), while another program holds the lock, and while the
// tool changes the base (as soon as its journal appears). veldorin ends by
// the signal with its console in the file stdout names; veldorin-pack and
// veldorin-repair end with 128 + the signal, the base as it was or changed
// whole, and no journal; every one says on standard error that it was
// stopped, and the log gets its end line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base_check.h"
#include "board_builder.h"
#include "byte_lock.h"
#include "emulator.h"
#include "pack_board.h"
#include "run_binary.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using Clock = std::chrono::steady_clock;

// Long enough for a loaded machine; a program that gets there takes
// milliseconds.
constexpr auto PATIENCE = std::chrono::seconds(20);

// The log as a FIFO whose pipe is full: the program's first log line waits in
// write() until the test reads, which holds the program at that line.
class StuckLog {
public:
    explicit StuckLog(const fs::path& path) : path_(path)
    {
        if (mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        // Read and write ends at once: neither open waits, and the program's
        // open finds a reader.
        fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            throw std::runtime_error("cannot open the FIFO");
        (void)fcntl(fd_, F_SETPIPE_SZ, 4096);
        const std::string filler(4096, '\n');
        while (::write(fd_, filler.data(), filler.size()) > 0) {
        }
        while (::write(fd_, "\n", 1) > 0) {
        }
    }
    ~StuckLog() { ::close(fd_); }
    StuckLog(const StuckLog&) = delete;
    StuckLog& operator=(const StuckLog&) = delete;

    const fs::path& path() const { return path_; }
    // Everything there is to read now, the filler taken out.
    void drain(std::string& into) const
    {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0)
            for (ssize_t i = 0; i < n; ++i)
                if (!(buffer[i] == '\n' && (into.empty() || into.back() == '\n')))
                    into += buffer[i];
    }

private:
    fs::path path_;
    int fd_ = -1;
};

struct Ended {
    int wait_status = 0;
    std::string output;  // standard output: a file
    std::string errors;  // standard error: a pipe
    std::vector<std::string> log;  // the log's texts, stamps taken off
};

// A program started in `dir`, its standard output a file, standard error a
// pipe, the log at `log`.
class Started {
public:
    Started(const std::string& binary, const fs::path& dir, const std::vector<std::string>& arguments,
            const fs::path& log, const fs::path& output)
        : output_(output), log_(log)
    {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp(*entry, "VELDORIN_LOG=", 13) != 0)
                environment.emplace_back(*entry);
        environment.push_back("VELDORIN_LOG=" + log.string());
        const fixture::Launch launch(binary, binary, arguments, environment);
        int errors[2];
        if (pipe(errors) != 0)
            throw std::runtime_error("pipe failed");
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            dup2(out, STDOUT_FILENO);
            dup2(errors[1], STDERR_FILENO);
            if (chdir(dir.c_str()) != 0)
                _exit(127);
            launch.exec();
            _exit(127);
        }
        ::close(out);
        ::close(errors[1]);
        errors_ = errors[0];
        fcntl(errors_, F_SETFL, O_NONBLOCK);
    }
    ~Started()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        ::close(errors_);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    pid_t pid() const { return pid_; }

    // Whether standard error came to hold `text` in time.
    bool errors_say(const std::string& text)
    {
        for (const auto deadline = Clock::now() + PATIENCE; Clock::now() < deadline;) {
            read_errors();
            if (errors_text_.find(text) != std::string::npos)
                return true;
            pollfd fd{errors_, POLLIN, 0};
            (void)poll(&fd, 1, 10);
        }
        return false;
    }

    // Whether the program opened the FIFO `log` to write in time: it is then
    // at its first log line. (The test's own descriptor of it, which the
    // child holds until its exec, is open to read and write.)
    bool opened(const fs::path& log) const
    {
        const fs::path proc = fs::path("/proc") / std::to_string(pid_);
        for (const auto deadline = Clock::now() + PATIENCE; Clock::now() < deadline;) {
            std::error_code error;
            for (const fs::directory_entry& fd : fs::directory_iterator(proc / "fd", error)) {
                std::error_code unreadable;
                if (fs::read_symlink(fd.path(), unreadable) != log)
                    continue;
                // Read without a throw: the descriptor may go meanwhile.
                std::string info(256, '\0');
                const int opened = ::open((proc / "fdinfo" / fd.path().filename()).c_str(), O_RDONLY | O_CLOEXEC);
                const ssize_t n = opened < 0 ? 0 : ::read(opened, info.data(), info.size());
                if (opened >= 0)
                    ::close(opened);
                info.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
                const std::size_t flags = info.find("flags:");
                if (flags != std::string::npos &&
                    (std::stoul(info.substr(flags + 6), nullptr, 8) & O_ACCMODE) == O_WRONLY)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Waits for the end, reading standard error and a stuck log meanwhile.
    Ended finish(const StuckLog* stuck)
    {
        Ended ended;
        std::string fifo;
        for (const auto deadline = Clock::now() + PATIENCE;;) {
            read_errors();
            if (stuck != nullptr)
                stuck->drain(fifo);
            const pid_t done = waitpid(pid_, &ended.wait_status, WNOHANG);
            if (done == pid_)
                break;
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        reaped_ = true;
        read_errors();
        ended.errors = errors_text_;
        ended.output = fixture::read_text_file(output_);
        std::string log_bytes = fifo;
        if (stuck != nullptr)
            stuck->drain(log_bytes);
        else if (fs::exists(log_))
            log_bytes = fixture::read_text_file(log_);
        std::size_t at = 0;
        for (std::size_t end; (end = log_bytes.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = log_bytes.substr(at, end - at);
            const std::size_t tag = line.find(" VELD ");
            ended.log.push_back(tag == std::string::npos ? line : line.substr(tag + 6));
        }
        return ended;
    }

private:
    void read_errors()
    {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(errors_, buffer, sizeof buffer)) > 0)
            errors_text_.append(buffer, static_cast<std::size_t>(n));
    }

    fs::path output_, log_;
    pid_t pid_ = -1;
    int errors_ = -1;
    std::string errors_text_;
    bool reaped_ = false;
};

// Waits for VELDORIN.JNL to be made in a directory.
class JournalWatch {
public:
    explicit JournalWatch(const fs::path& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ < 0 || inotify_add_watch(fd_, dir.c_str(), IN_CREATE) < 0)
            throw std::runtime_error("inotify failed");
    }
    ~JournalWatch() { ::close(fd_); }
    JournalWatch(const JournalWatch&) = delete;
    JournalWatch& operator=(const JournalWatch&) = delete;

    bool made()
    {
        alignas(inotify_event) char buffer[4096];
        for (const auto deadline = Clock::now() + PATIENCE; Clock::now() < deadline;) {
            pollfd fd{fd_, POLLIN, 0};
            if (poll(&fd, 1, 10) <= 0)
                continue;
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::strcmp(event->name, "VELDORIN.JNL") == 0)
                    return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return false;
    }

private:
    int fd_;
};

// Where the signal meets the program.
enum class Point { before_open, lock_wait, change };

const char* point_name(Point point)
{
    switch (point) {
    case Point::before_open:
        return "before the base is open";
    case Point::lock_wait:
        return "while waiting for the lock";
    case Point::change:
        return "during the change";
    }
    return "";
}

struct Program {
    std::string binary;
    std::vector<std::string> arguments;
    void (*write_board)(const fs::path&);
    const char* word;  // "pack"; null for veldorin
};

void write_forwarding_board(const fs::path& dir)
{
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(2, "General").area(3, "Copies");
    for (int i = 0; i < 3; ++i) {
        fixture::Message m;
        m.board = 2;
        m.text = "Message " + std::to_string(i) + "\r";
        board.message(m);
    }
    board.write(dir);
    fixture::write_file(dir / "S.SCR", std::string("NAME John Doe, NODE 2:310/7 BOARD #3 FILE JOHN.TXT\n"
                                                   "FROMBOARD #2, NODE BOARD FILE\n"));
}

// Enough texts to move that the pack's change takes a while: a deleted
// message first, so that every text after it moves up.
void write_pack_board(const fs::path& dir)
{
    fixture::PackBase base;
    base.messages.push_back({2, 2000, fixture::Gone::deleted});
    for (int i = 0; i < 2500; ++i)
        base.messages.push_back({2, 2000, fixture::Gone::kept});
    fixture::write_pack_base(base, dir);
}

// Every addressee record naming somebody else, and a text block cut short.
void write_repair_board(const fs::path& dir)
{
    fixture::Board board;
    board.netmail_board(1).area(1, "Netmail").area(2, "General");
    for (int i = 0; i < 2000; ++i) {
        fixture::Message m;
        m.board = 2;
        m.to = "Maria Schulz";
        board.message(m);
    }
    board.write(dir);
    std::vector<unsigned char> addressees = fixture::read_file(dir / "MSGTOIDX.BBS");
    for (std::size_t at = 1; at < addressees.size(); at += 36)
        addressees[at] = 'X';
    fixture::write_file(dir / "MSGTOIDX.BBS", addressees);
    std::vector<unsigned char> text = fixture::read_file(dir / "MSGTXT.BBS");
    text.resize(text.size() + 100, 'y');
    fixture::write_file(dir / "MSGTXT.BBS", text);
}

const Program VELDORIN{VELDORIN_BINARY_FOR_TESTS, {"S.SCR"}, write_forwarding_board, nullptr};
const Program PACK{VELDORIN_PACK_BINARY_FOR_TESTS, {}, write_pack_board, "pack"};
const Program REPAIR{VELDORIN_REPAIR_BINARY_FOR_TESTS, {}, write_repair_board, "repair"};

// The files as the program left them, but the FILE item's export file,
// which reading the script makes.
Files base_files(const fs::path& dir)
{
    Files files = fixture::snapshot(dir);
    files.erase("JOHN.TXT");
    return files;
}

// The program run in a fresh board and stopped at `point` by `signal`.
void stop_at(const Program& program, Point point, int signal, const Files& done)
{
    const std::string name = signal == SIGINT ? "INT" : signal == SIGTERM ? "TERM" : "HUP";
    SCOPED_TRACE(std::string(program.word != nullptr ? program.word : "veldorin") + ", SIG" + name + " " +
                 point_name(point));
    fixture::TempDir dir, aside;
    program.write_board(dir.path());
    const Files before = base_files(dir.path());
    const fs::path log = aside / (point == Point::before_open ? "LOG.FIFO" : "night.log");
    std::optional<StuckLog> stuck;
    if (point == Point::before_open)
        stuck.emplace(log);
    std::optional<fixture::ByteLock> lock;
    if (point == Point::lock_wait) {
        lock.emplace(dir / "MSGINFO.BBS", fixture::ByteLock::Style::whole_file, false);
        ASSERT_TRUE(lock->held());
    }
    std::optional<JournalWatch> watch;
    if (point == Point::change)
        watch.emplace(dir.path());

    Started started(program.binary, dir.path(), program.arguments, log, aside / "stdout");
    switch (point) {
    case Point::before_open:
        ASSERT_TRUE(started.opened(log)) << "the program never opened its log";
        break;
    case Point::lock_wait:
        ASSERT_TRUE(started.errors_say("waiting")) << "the program never waited for the lock";
        break;
    case Point::change:
        ASSERT_TRUE(watch->made()) << "the program never made its journal";
        break;
    }
    kill(started.pid(), signal);
    const Ended ended = started.finish(stuck ? &*stuck : nullptr);
    const std::string errors = ended.errors;

    EXPECT_FALSE(fs::exists(dir / "VELDORIN.JNL"));
    ASSERT_FALSE(ended.log.empty()) << errors;
    EXPECT_EQ(ended.log.front().rfind("Begin, ", 0), 0u) << ended.log.front();
    const std::string& end = ended.log.back();
    if (program.word == nullptr) {
        ASSERT_TRUE(WIFSIGNALED(ended.wait_status)) << errors;
        EXPECT_EQ(WTERMSIG(ended.wait_status), signal);
        const std::string output = fixture::mask_stamps(ended.output);
        EXPECT_EQ(output.rfind(fixture::banner(), 0), 0u) << output;
        const std::string stop_line = "Process of forwarding mail stopped by SIG" + name + " at   <DATE>   <TIME>\n";
        EXPECT_EQ(output.substr(output.size() - std::min(output.size(), stop_line.size())), stop_line) << output;
        EXPECT_NE(errors.find("veldorin: stopped by SIG" + name +
                              (point == Point::before_open ? " before the message base was opened"
                                                           : " while waiting for the message base's lock") +
                              "; nothing was forwarded\n"),
                  std::string::npos);
        EXPECT_EQ(end, "End, stopped by SIG" + name + ": 0 messages forwarded");
        EXPECT_TRUE(base_files(dir.path()) == before);
        return;
    }
    ASSERT_TRUE(WIFEXITED(ended.wait_status)) << "ended by signal " << WTERMSIG(ended.wait_status);
    EXPECT_EQ(WEXITSTATUS(ended.wait_status), 128 + signal);
    const std::string prefix = "veldorin-" + std::string(program.word) + ": stopped by SIG" + name;
    const std::string status = "End, status " + std::to_string(128 + signal) + ": stopped by SIG" + name;
    const std::string word = program.word;
    if (base_files(dir.path()) == before) {
        EXPECT_NE(errors.find(prefix + ": nothing was " + word + "ed, the base is as it was\n"), std::string::npos)
            << errors;
        EXPECT_EQ(end, status + ", nothing was " + word + "ed");
    } else {
        // Past the commit point: made whole.
        EXPECT_EQ(point, Point::change);
        EXPECT_TRUE(base_files(dir.path()) == done) << "neither as it was nor " << word << "ed";
        EXPECT_NE(errors.find(prefix + " after the " + word + " was committed: "), std::string::npos) << errors;
        EXPECT_EQ(end.rfind(status + " after the " + word + ": ", 0), 0u) << end;
    }
}

// What one whole run of the program makes of its board.
Files done_by(const Program& program)
{
    fixture::TempDir dir;
    program.write_board(dir.path());
    fixture::RunResult run = fixture::run_program_at(program.binary, dir.path(), program.arguments);
    EXPECT_EQ(run.exit_status, 1) << run.errors;
    fixture::expect_base_consistent(dir.path());
    return base_files(dir.path());
}

const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

TEST(StopAnywhere, ForwardingRunBeforeItsPass)
{
    for (Point point : {Point::before_open, Point::lock_wait})
        for (int signal : SIGNALS)
            stop_at(VELDORIN, point, signal, {});
}

TEST(StopAnywhere, PackBeforeDuringAndAfterItsChange)
{
    const Files done = done_by(PACK);
    for (Point point : {Point::before_open, Point::lock_wait, Point::change})
        for (int signal : SIGNALS)
            stop_at(PACK, point, signal, done);
}

TEST(StopAnywhere, RepairBeforeDuringAndAfterItsChange)
{
    const Files done = done_by(REPAIR);
    for (Point point : {Point::before_open, Point::lock_wait, Point::change})
        for (int signal : SIGNALS)
            stop_at(REPAIR, point, signal, done);
}

}  // namespace
