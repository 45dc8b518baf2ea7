#include "app/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace hvd {

std::filesystem::path RuntimeDir() {
  std::filesystem::path dir;
  if (const char* env = std::getenv("HALVARD_RUNTIME_DIR"); env && *env) {
    dir = env;
  } else if (::geteuid() == 0) {
    dir = "/run/halvard";
  } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    dir = std::filesystem::path(xdg) / "halvard";
  } else {
    dir = "/tmp/halvard-" + std::to_string(::geteuid());
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir))
    throw std::runtime_error("cannot create runtime folder " + dir.string());
  ::chmod(dir.c_str(), 0700);
  return dir;
}

}  // namespace hvd
