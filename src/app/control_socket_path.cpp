#include "app/control_socket_path.h"

#include <string>

#include "app/runtime_dir.h"

namespace hvd {

std::filesystem::path ControlSocketPath(std::string_view serverName) {
  return RuntimeDir() / (std::string(serverName) + ".sock");
}

}  // namespace hvd
