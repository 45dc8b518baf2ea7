#include "app/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace hvd {

namespace {

std::runtime_error Refused(const std::filesystem::path& dir, const std::string& why) {
  return std::runtime_error("runtime folder " + dir.string() + " refused: " + why +
                            "; remove it, or name another one in HALVARD_RUNTIME_DIR");
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

void CheckRuntimeDir(std::filesystem::path dir) {
  // Without a trailing "/", which would make lstat follow a symbolic link.
  dir = dir.lexically_normal();
  if (!dir.has_filename() && dir.has_parent_path() && dir != dir.root_path())
    dir = dir.parent_path();
  if (dir.has_parent_path()) {
    std::error_code ignored;
    std::filesystem::create_directories(dir.parent_path(), ignored);
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create runtime folder " + dir.string() + ": " +
                             std::strerror(errno));
  struct stat status {};
  if (::lstat(dir.c_str(), &status) != 0)
    throw std::runtime_error("cannot read runtime folder " + dir.string() + ": " +
                             std::strerror(errno));
  if (S_ISLNK(status.st_mode)) throw Refused(dir, "it is a symbolic link");
  if (!S_ISDIR(status.st_mode)) throw Refused(dir, "it is not a folder");
  if (status.st_uid != ::geteuid())
    throw Refused(dir, "it belongs to user " + std::to_string(status.st_uid) +
                           ", not to this one (" + std::to_string(::geteuid()) + ")");
  // Others who could write into it may have left a lock or a socket of theirs there.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    throw Refused(dir, "others may write into it (mode " + ModeText(status.st_mode) + ")");
  // Ours and written only by us: owner-only from now on.
  if ((status.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
    throw Refused(dir, "cannot make it owner-only (mode " + ModeText(status.st_mode) +
                           "): " + std::strerror(errno));
}

}  // namespace hvd
