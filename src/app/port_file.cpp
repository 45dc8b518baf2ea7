/*
 * Writes the port through a sibling ".part" file that is then renamed over the target, so a reader
 * finds either the earlier file or the complete new line.
 */
#include "app/port_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace hvd {

void WritePortFile(const std::filesystem::path& file, std::uint16_t port) {
  std::filesystem::path temporary = file;
  temporary += ".part";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << port << '\n';
    out.close();
    // Checked after close, so a failed open, a failed write or a failed final flush all throw
    // here.
    if (!out)
      throw std::runtime_error("cannot write the port file " + file.string() + ": " +
                               std::strerror(errno));
  }
  std::error_code error;
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    throw std::runtime_error("cannot write the port file " + file.string() + ": " +
                             error.message());
  }
}

}  // namespace hvd
