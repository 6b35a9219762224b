// The running process as other processes on the board's machine see it: for
// a lock file that names who holds it and is known stale when that process
// is gone.
#pragma once

#include <cstdint>
#include <string>

namespace veldorin {

std::uint32_t process_id() noexcept;
// This machine's name; "" when it cannot be had.
std::string host_name();
// Whether a process of this number runs on this machine (as far as this
// process may know: one of another user counts as running).
bool process_running(std::uint32_t pid) noexcept;

}  // namespace veldorin
