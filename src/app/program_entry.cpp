#include "app/program_entry.h"

#include <iostream>

#include "app/runtime_dir.h"

namespace hvd {

std::optional<int> AcquireInstanceLock(TInstanceGuard& guard) {
  TInstanceGuard::TResult lock;
  try {
    lock = guard.Acquire(RuntimeDir(), "Halvard");
  } catch (const std::exception&) {
    lock = TInstanceGuard::TResult::CreateFault;
  }
  if (lock == TInstanceGuard::TResult::CreateFault) {
    std::cerr << kMutexCreateFault << std::endl;
    return kExitLockFault;
  }
  if (lock == TInstanceGuard::TResult::AlreadyRunning) {
    std::cerr << kMutexAlreadyExists << std::endl;
    return kExitAlreadyRunning;
  }
  return std::nullopt;
}

}  // namespace hvd
