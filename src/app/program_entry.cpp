#include "app/program_entry.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "app/runtime_dir.h"
#include "support/log.h"

namespace hvd {

void BoundMallocArenas() {
#ifdef __GLIBC__
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr ||
      (tunables != nullptr &&
       std::string_view(tunables).find("arena_max") != std::string_view::npos))
    return;
  ::mallopt(M_ARENA_MAX, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
#endif
}

void EndProcessNow(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

std::optional<int> AcquireInstanceLock(TInstanceGuard& guard) {
  TInstanceGuard::TResult lock;
  try {
    lock = guard.Acquire(RuntimeDir(), "Halvard");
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
