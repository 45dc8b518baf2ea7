/*
 * Keeps a single-instance lock as an open descriptor holding an exclusive flock. Acquire creates
 * or opens the lock file and tries the lock without waiting. Release and the destructor close the
 * descriptor, and closing frees the lock.
 */
#include "app/instance_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace hvd {

TInstanceGuard::~TInstanceGuard() { Release(); }

TInstanceGuard::TResult TInstanceGuard::Acquire(const std::filesystem::path& folder,
                                                std::string_view name) {
  // Closes any earlier descriptor first so that a repeated Acquire never leaks it.
  Release();
  const std::string path = (folder / (std::string(name) + ".lock")).string();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0)
    throw std::system_error(errno, std::generic_category(), "cannot open the lock file " + path);
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return TResult::Acquired;
  const int error = errno;
  ::close(fd_);
  fd_ = -1;
  if (error == EWOULDBLOCK) return TResult::AlreadyRunning;
  throw std::system_error(error, std::generic_category(), "cannot lock the lock file " + path);
}

void TInstanceGuard::Release() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  fd_ = -1;
}

}  // namespace hvd
