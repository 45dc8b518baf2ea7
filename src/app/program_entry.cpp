/*
 * Start-up steps shared by both programs: capping the malloc arenas before any thread exists,
 * ending the process without destructors, and turning the single-instance lock's outcome into an
 * exit status.
 */
#include "app/program_entry.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/runtime_dir.h"
#include "support/log.h"

namespace hvd {

void BoundMallocArenas(const TProcessEnvironment& env) {
#ifdef __GLIBC__
  if (env.mallocArenasBounded) return;
  ::mallopt(M_ARENA_MAX, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
#endif
}

void EndProcessNow(int status) {
  // std::_Exit flushes no stdio buffers, so every output stream is flushed first.
  std::fflush(nullptr);
  std::_Exit(status);
}

std::optional<int> AcquireInstanceLock(TInstanceGuard& guard,
                                       const std::filesystem::path& runtimeDir) {
  TInstanceGuard::TResult lock;
  try {
    CheckRuntimeDir(runtimeDir);
    lock = guard.Acquire(runtimeDir, "Halvard");
  } catch (const std::exception& e) {
    Log().Error(kMutexCreateFault);
    Log().Error(e.what());  // the cause, on the next line: which folder or file, and why
    return kExitLockFault;
  }
  if (lock == TInstanceGuard::TResult::AlreadyRunning) {
    Log().Error(kMutexAlreadyExists);
    return kExitAlreadyRunning;
  }
  return std::nullopt;
}

}  // namespace hvd
