// Running the built veldorin-dump, veldorin-repair and veldorin-preview: the
// consistency check that tests apply after every run that changes a base,
// the repair and the preview.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "run_binary.h"

namespace fixture {

// Runs `veldorin-dump --check` in `dir`; a base it finds inconsistent, or a
// failed run, is a test failure that shows the dump's output.
void expect_base_consistent(const std::filesystem::path& dir);

// Exit status, standard output and standard error, as for veldorin.
using DumpResult = RunResult;

// Runs veldorin-dump with the given arguments in `dir`, keeping both streams.
DumpResult run_dump(const std::filesystem::path& dir, const std::vector<std::string>& arguments);

// The same for veldorin-repair, bound by permission bits if asked (see run_program_at).
DumpResult run_repair(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                      bool bound_by_permissions = false);

// The same for veldorin-preview.
DumpResult run_preview(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                       bool bound_by_permissions = false);

// veldorin-repair and veldorin-preview run as the options say.
DumpResult run_repair(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                      const RunOptions& options);
DumpResult run_preview(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                       const RunOptions& options);

}  // namespace fixture
