// The lock of the multi-node convention: programs that change a Hudson base
// lock byte 406 of MSGINFO.BBS (one past its record) while they do. A run
// holds a write lock on it from opening the base until closing it, its undo
// and write-back included; the lock is one of the open file description, so
// it conflicts with the record locks other programs take and goes with the
// file's close.
#pragma once

#include <chrono>

#include "msgbase/message_base.h"
#include "platform/console.h"
#include "platform/file_lock.h"
#include "platform/stop_signals.h"

namespace veldorin {

// Takes the write lock, waiting up to `wait` while another program holds it;
// what a sysop should know (the wait, a missing lock) goes to `notices`.
LockOutcome lock_message_base(MessageBase& base, std::chrono::milliseconds wait, const StopRequest& stop,
                              Console& notices);

}  // namespace veldorin
