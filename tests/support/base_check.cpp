// Running the built veldorin-dump, veldorin-repair and veldorin-preview.
#include "base_check.h"

#include <gtest/gtest.h>

#ifndef VELDORIN_DUMP_BINARY
#error "VELDORIN_DUMP_BINARY must name the built veldorin-dump"
#endif
#ifndef VELDORIN_REPAIR_BINARY
#error "VELDORIN_REPAIR_BINARY must name the built veldorin-repair"
#endif
#ifndef VELDORIN_PREVIEW_BINARY
#error "VELDORIN_PREVIEW_BINARY must name the built veldorin-preview"
#endif

namespace fixture {

// Each helper starts one of the three built tools in the given directory and returns its
// RunResult; the tools' paths are macros set at build time, and a missing one stops compilation.
// Only the consistency check judges the result itself, while the others leave status and output to
// the calling test.
void expect_base_consistent(const std::filesystem::path& dir)
{
    RunResult check = run_program_at(VELDORIN_DUMP_BINARY, dir, {"--check"});
    // ADD_FAILURE does not throw or return, so the calling test runs on and may report further
    // failures that follow from the same damage.
    if (check.exit_status != 0)
        ADD_FAILURE() << "veldorin-dump --check in " << dir.string() << " ended with status "
                      << check.exit_status << ":\n"
                      << check.output;
}

DumpResult run_dump(const std::filesystem::path& dir, const std::vector<std::string>& arguments)
{
    return run_program_at(VELDORIN_DUMP_BINARY, dir, arguments);
}

// A call without a fourth argument lands here through the default in the header; the overload with
// RunOptions needs its options spelled out.
DumpResult run_repair(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                      bool bound_by_permissions)
{
    return run_program_at(VELDORIN_REPAIR_BINARY, dir, arguments, bound_by_permissions);
}

DumpResult run_preview(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                       bool bound_by_permissions)
{
    return run_program_at(VELDORIN_PREVIEW_BINARY, dir, arguments, bound_by_permissions);
}

DumpResult run_repair(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                      const RunOptions& options)
{
    return run_program_with(VELDORIN_REPAIR_BINARY, dir, arguments, options);
}

DumpResult run_preview(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                       const RunOptions& options)
{
    return run_program_with(VELDORIN_PREVIEW_BINARY, dir, arguments, options);
}

}  // namespace fixture
