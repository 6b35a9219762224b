// libFuzzer target: a whole run of the program on a message base whose bytes
// the fuzzer writes (base_image.h), with a fixed CONFIG.BBS and script
// (whole_run_job.h).
//
// For each input the private directory (private_dir.h) is filled anew with
// CONFIG.BBS, the script, the export directory and the message base files;
// run_program runs as main would, its console only captured; then the
// directory is emptied again. A
// failure ends the run with its text and errorlevel, a normal outcome. A
// finding is a crash, a sanitizer report, or a run that breaks what holds for
// every run: the banner first, an errorlevel of 0, 1, 3 or 4 (a fixed, valid
// script and two arguments rule out 6; 5 is lack of memory), and a run that
// forwarded nothing leaves every message base file as it was.
//
// With VELDORIN_FUZZ_SHOW set in the environment, each run's console output
// and errorlevel go to standard error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base_image.h"
#include "private_dir.h"
#include "platform/console.h"
#include "platform/posix_file_system.h"
#include "platform/version.h"
#include "run/run_program.h"
#include "whole_run_job.h"

namespace {

std::string config_bytes;
bool show_outcome = false;

[[noreturn]] void harness_error(const char* what, const std::string& path)
{
    std::perror((std::string("whole_run_fuzzer: ") + what + " " + path).c_str());
    std::abort();
}

[[noreturn]] void finding(const std::string& what, const std::string& console)
{
    std::fprintf(stderr, "whole_run_fuzzer: %s\nconsole:\n%s\n", what.c_str(), console.c_str());
    std::abort();
}

void write_whole(const std::string& path, const void* bytes, std::size_t size)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        harness_error("cannot create", path);
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t n = ::write(fd, at, size);
        if (n <= 0)
            harness_error("cannot write", path);
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        harness_error("cannot close", path);
}

std::vector<unsigned char> read_whole(const std::string& path)
{
    std::vector<unsigned char> bytes;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        harness_error("cannot open", path);
    unsigned char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0)
            harness_error("cannot read", path);
        if (n == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

std::string file_name(const fuzz_support::BaseImage& image, std::size_t file)
{
    std::string name = fuzz_support::BASE_FILE_NAMES[file];
    if (image.flags & fuzz_support::FLAG_LOWER_CASE_NAMES)
        for (char& c : name)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz_support::enter_private_directory(argc, argv, "whole-run");
    std::vector<unsigned char> config = fuzz_support::job_board().config_bytes();
    config_bytes.assign(config.begin(), config.end());
    show_outcome = std::getenv("VELDORIN_FUZZ_SHOW") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_support::BaseImage image = fuzz_support::decode_base_image(data, size);

    write_whole("CONFIG.BBS", config_bytes.data(), config_bytes.size());
    const std::string script = fuzz_support::JOB_SCRIPT;
    write_whole(fuzz_support::JOB_SCRIPT_NAME, script.data(), script.size());
    if (::mkdir(fuzz_support::EXPORT_DIRECTORY, 0755) != 0)
        harness_error("cannot make", fuzz_support::EXPORT_DIRECTORY);
    for (std::size_t file = 0; file < fuzz_support::BASE_FILES; ++file)
        if (image.present(file))
            write_whole(file_name(image, file), image.files[file].data(), image.files[file].size());

    const char* const argv[] = {"veldorin", fuzz_support::JOB_SCRIPT_NAME, nullptr};
    veldorin::Console console(nullptr);
    veldorin::PosixFileSystem files;
    veldorin::RunEnvironment environment{files};
    int level = veldorin::run_program(2, argv, console, environment);

    const std::string& output = console.captured();
    if (show_outcome)
        std::fprintf(stderr, "%s[errorlevel %d]\n", output.c_str(), level);
    std::string banner = std::string(VELDORIN_VERSION_TEXT) + "     QuickBBS mail forwarder for FidoNet\n\n";
    if (output.compare(0, banner.size(), banner) != 0)
        finding("the console does not begin with the banner", output);
    if (level != 0 && level != 1 && level != 3 && level != 4)
        finding("errorlevel " + std::to_string(level), output);
    if (level == 0)
        for (std::size_t file = 0; file < fuzz_support::BASE_FILES; ++file)
            if (image.present(file) && read_whole(file_name(image, file)) != image.files[file])
                finding(file_name(image, file) + " changed in a run that forwarded nothing", output);
    fuzz_support::clear_private_directory();
    return 0;
}
