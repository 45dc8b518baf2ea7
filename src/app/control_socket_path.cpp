/*
 * Joins the runtime folder with the server name plus ".sock", checking neither part.
 */
#include "app/control_socket_path.h"

#include <string>

namespace hvd {

std::filesystem::path ControlSocketPath(const std::filesystem::path& runtimeDir,
                                        std::string_view serverName) {
  return runtimeDir / (std::string(serverName) + ".sock");
}

}  // namespace hvd
