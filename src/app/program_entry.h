// The steps that both programs, the headless server and the desktop one, take
// before the application exists: the allocator's bound and the single-instance
// guard. Only one of the two runs at a time, since they share the lock.
#pragma once

#include <optional>

#include "app/instance_guard.h"
#include "app/process_environment.h"

namespace hvd {

// Exit statuses of both programs.
inline constexpr int kExitStartFailed = 1;
inline constexpr int kExitLockFault = 2;
inline constexpr int kExitAlreadyRunning = 3;

// Bounds the C library's malloc arenas to one per core, unless the operator
// has set that bound (`env`). Otherwise the 32
// dispatch workers and each new RC monitoring thread spread over up to eight
// arenas per core, and the space freed in each (the RC thread's snapshot
// buffer after a Reconnect, a dropped database connection's) stays with that
// arena: resident memory crept up under a soak of Reconnects and database
// restarts. One arena per core still lets every core allocate without
// waiting. To be called first, before any thread starts; does nothing where
// the C library has no such setting.
void BoundMallocArenas(const TProcessEnvironment& env);

// Ends the process with `status` at once, after flushing standard output and
// error, running no destructors: for a close that leaves REST calls waiting
// on the database (see TApplication::ShutDownForExit). The system releases the
// instance lock and every socket.
[[noreturn]] void EndProcessNow(int status);

// Takes the lock `Halvard` in `runtimeDir`, checked first. Returns nothing when this copy may run;
// otherwise writes the guard's text to the log (standard error), after a fault with its cause on
// the next line, and returns the exit status.
std::optional<int> AcquireInstanceLock(TInstanceGuard& guard,
                                       const std::filesystem::path& runtimeDir);

}  // namespace hvd
