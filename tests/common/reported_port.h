// The port a server under test bound and wrote to its port file (halvard and
// halvard-desktop: the file named by HALVARD_PORT_FILE, with APP_CTRL_PORT=0).
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>

namespace hvd::test {

// The port in `file`; nothing while the file is not there. The server renames
// the file into place whole, so what exists is complete.
inline std::optional<int> ReadReportedPort(const std::filesystem::path& file) {
  int port = 0;
  if (std::ifstream in(file); in >> port && port > 0) return port;
  return std::nullopt;
}

}  // namespace hvd::test
