// The steps that both programs, the headless server and the desktop one, take
// before their main form exists: the single-instance guard. Only one of the
// two runs at a time, since they share the lock.
#pragma once

#include <optional>

#include "app/instance_guard.h"

namespace hvd {

// Exit statuses of both programs.
inline constexpr int kExitStartFailed = 1;
inline constexpr int kExitLockFault = 2;
inline constexpr int kExitAlreadyRunning = 3;

// Takes the lock `Halvard`. Returns nothing when this copy may run; otherwise
// writes the guard's text to the log (standard error) and returns the exit status.
std::optional<int> AcquireInstanceLock(TInstanceGuard& guard);

}  // namespace hvd
