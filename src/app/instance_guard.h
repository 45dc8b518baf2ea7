// The single-instance guard `Halvard`: an exclusive lock on
// <runtime folder>/Halvard.lock that the operating system frees when the process
// ends, however it ends, so a crashed copy never blocks the next start.
#pragma once

#include <filesystem>
#include <string_view>

namespace hvd {

inline constexpr const char* kMutexCreateFault = "Named Mutex create fault.";
inline constexpr const char* kMutexAlreadyExists =
    "Named Mutex already exist. skip Application Init..";

class TInstanceGuard {
 public:
  enum class TResult { Acquired, AlreadyRunning };

  TInstanceGuard() = default;
  ~TInstanceGuard();  // releases the lock
  TInstanceGuard(const TInstanceGuard&) = delete;
  TInstanceGuard& operator=(const TInstanceGuard&) = delete;

  // Takes the lock named `name` in `folder`, without waiting. Throws
  // std::system_error naming the lock file when it cannot be opened or locked.
  TResult Acquire(const std::filesystem::path& folder, std::string_view name);
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace hvd
