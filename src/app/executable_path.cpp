/*
 * Resolves the executable through /proc/self/exe; failing that, names halvard in the working
 * directory.
 */
#include "app/executable_path.h"

namespace hvd {

std::filesystem::path ExecutablePath() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec) / "halvard";
  return exe;
}

}  // namespace hvd
