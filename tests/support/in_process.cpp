// In-process runs of the program for the tests that hand in a file system.
#include "in_process.h"

#include "board_builder.h"
#include "platform/console.h"
#include "platform/posix_file_system.h"
#include "run/run_program.h"

namespace fixture {

namespace fs = std::filesystem;

InProcessRun run_in_process(const fs::path& dir, veldorin::FileSystem& files, const InProcessOptions& options)
{
    fs::path before = fs::current_path();
    fs::current_path(dir);
    veldorin::Console console(nullptr);
    const char* argv[] = {"veldorin", options.script.c_str()};
    veldorin::Console notices(nullptr);
    veldorin::RunEnvironment environment{files, options.plain_record_access};
    environment.notices = &notices;
    environment.lock_wait = options.lock_wait;
    environment.stop = options.stop;
    if (options.log != nullptr) {
        notices.copy_lines_to(*options.log, "veldorin: ");
        environment.log = options.log;
    }
    InProcessRun run;
    run.level = veldorin::run_program(2, argv, console, environment);
    fs::current_path(before);
    run.console = console.captured();
    run.notices = notices.captured();
    run.stopped_by = environment.stopped_by;
    return run;
}

InProcessRun run_in_process(const fs::path& dir)
{
    veldorin::PosixFileSystem files;
    return run_in_process(dir, files);
}

}  // namespace fixture
