// Where the single-instance lock and the control socket live: the folder named
// by HALVARD_RUNTIME_DIR, else /run/halvard for root, else
// $XDG_RUNTIME_DIR/halvard, else /tmp/halvard-<uid>. Created owner-only (0700).
#pragma once

#include <filesystem>

namespace hvd {

// Returns the folder, creating it if needed; throws std::runtime_error when it
// cannot be created.
std::filesystem::path RuntimeDir();

}  // namespace hvd
