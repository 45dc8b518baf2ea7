#include "app/program_entry.h"

#include "app/runtime_dir.h"
#include "support/log.h"

namespace hvd {

std::optional<int> AcquireInstanceLock(TInstanceGuard& guard) {
  TInstanceGuard::TResult lock;
  try {
    lock = guard.Acquire(RuntimeDir(), "Halvard");
  } catch (const std::exception&) {
    lock = TInstanceGuard::TResult::CreateFault;
  }
  if (lock == TInstanceGuard::TResult::CreateFault) {
    Log().Error(kMutexCreateFault);
    return kExitLockFault;
  }
  if (lock == TInstanceGuard::TResult::AlreadyRunning) {
    Log().Error(kMutexAlreadyExists);
    return kExitAlreadyRunning;
  }
  return std::nullopt;
}

}  // namespace hvd
