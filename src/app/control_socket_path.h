// Where the control channel listens: <runtime folder>/<server name>.sock. Kept
// apart from the channel so that its clients (halvard-ctl) need nothing else.
#pragma once

#include <filesystem>
#include <string_view>

namespace hvd {

// The server name the application gives its channel (also the instance lock's name).
inline constexpr std::string_view kControlServerName = "Halvard";

// <runtimeDir>/<serverName>.sock; what clients such as halvard-ctl connect to.
std::filesystem::path ControlSocketPath(const std::filesystem::path& runtimeDir,
                                        std::string_view serverName);

}  // namespace hvd
