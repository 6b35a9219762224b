// Runs killed in the middle of their transaction.
#include "interrupted_run.h"


#include <map>
#include <string>

#include "board_builder.h"
#include "faulty_file_system.h"
#include "in_process.h"
#include "platform/posix_file_system.h"
#include "representative_job.h"
#include "run_binary.h"

namespace fixture {

namespace fs = std::filesystem;

// Kills runs of the job at a chosen file-system call and searches for the call that leaves a
// half-changed base. The run takes place in a child process, so neither its death nor its change
// of directory reaches the caller.
void kill_run_at(const fs::path& dir, long k)
{
    FaultPlan plan;
    plan.fail_at = k;
    plan.die = true;
    (void)die_in_child(plan, [&](veldorin::FileSystem& dying) {
        run_in_process(dir, dying);
        return 0;
    });
}

long call_inside_the_transaction()
{
    static const long found = [] {
        TempDir original;
        write_representative_job(original.path());
        std::map<std::string, std::string> start = snapshot(original.path());
        start.erase("ANNA.TXT");
        // Each try needs a fresh directory, as a killed run may leave its files changed; calls
        // from 400 on are not tried.
        for (long k = 1; k < 400; ++k) {
            TempDir dir;
            write_representative_job(dir.path());
            kill_run_at(dir.path(), k);
            std::map<std::string, std::string> after = snapshot(dir.path());
            if (!after.count("VELDORIN.JNL"))
                continue;
            after.erase("VELDORIN.JNL");
            after.erase("ANNA.TXT");
            // A journal alone is not enough: some file besides it and ANNA.TXT must differ too.
            if (after != start)
                return k;
        }
        return 0L;
    }();
    return found;
}

void leave_interrupted_run(const fs::path& dir)
{
    write_representative_job(dir);
    kill_run_at(dir, call_inside_the_transaction());
}

}  // namespace fixture
