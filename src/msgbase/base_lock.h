// The run's hold on the message base: the locks every program that changes
// the base takes (msgbase's part is only what the run says about them). A
// run holds them from opening the base until closing it, its undo and
// write-back included.
#pragma once

#include <chrono>

#include "locks/base_lock.h"
#include "msgbase/message_base.h"
#include "platform/console.h"
#include "platform/file_lock.h"
#include "platform/stop_signals.h"

namespace veldorin {

// Takes the write locks of the open base through `lock`, waiting up to
// `wait` while another program holds one; what a sysop should know (the
// wait, a lock that cannot be had) goes to `notices`.
LockOutcome lock_message_base(BaseLock& lock, MessageBase& base, std::chrono::milliseconds wait,
                              const StopRequest& stop, Console& notices);

}  // namespace veldorin
