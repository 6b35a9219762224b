// Permission bits as they bind every user but the superuser, so that the
// tests of what a read-only file or directory refuses hold when the suite
// runs as root too: the superuser gives up its power over file permissions
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER) where the test asks.
#pragma once

#include <functional>

namespace fixture {

// Runs `body` on a thread of its own whose file accesses permission bits
// decide, the rest of the process keeping its powers. False, `body` not
// run, when the powers could not be given up.
bool with_permissions_binding(const std::function<void()>& body);

// In a child between fork and exec: gives up the same powers for good, so
// that the program it runs is bound by permission bits. False when it could
// not.
bool bind_by_permissions_for_exec();

}  // namespace fixture
