// The HTTP port the server bound, told to whoever started it: a test or a
// script sets APP_CTRL_PORT=0 so that the system chooses a free port, and
// names in HALVARD_PORT_FILE the file that receives it.
#pragma once

#include <cstdint>
#include <filesystem>

namespace hvd {

// Writes "<port>\n" to `file` whole or not at all (a reader never sees half a
// number): through a temporary file beside it, renamed over it. Throws
// std::runtime_error naming the file when that fails.
void WritePortFile(const std::filesystem::path& file, std::uint16_t port);

}  // namespace hvd
