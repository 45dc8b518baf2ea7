/*
 * Replaces a file through a ".part" sibling. The text is written in full, synced, closed and
 * renamed over the target, and then the folder is synced. A failure at any step up to the rename
 * removes the sibling and throws a std::system_error carrying errno.
 */
#include "support/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace hvd {

namespace {

std::system_error Failure(const std::filesystem::path& file, std::string_view step) {
  return {errno, std::generic_category(),
          "cannot write " + file.string() + " (" + std::string(step) + ")"};
}

void WriteAll(int fd, std::string_view text, const std::filesystem::path& file) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    // A write interrupted by a signal is retried; after a short write the loop resumes past the
    // bytes already taken.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw Failure(file, "write");
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void WriteFileAtomically(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::path temporary = file;
  temporary += ".part";
  // O_TRUNC clears a sibling left behind by an earlier failed run.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw Failure(file, "open");
  try {
    WriteAll(fd, text, file);
    if (::fsync(fd) != 0) throw Failure(file, "fsync");
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    // Built before the unlink, which may change errno.
    const auto failure = Failure(file, "close");
    ::unlink(temporary.c_str());
    throw failure;
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const auto failure = Failure(file, "rename");
    ::unlink(temporary.c_str());
    throw failure;
  }
  // The rename itself lasts once the folder is on the disk too.
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  // A folder that cannot be opened leaves the rename done but not synced, and no error is thrown.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace hvd
