// What the application shows to its user, without knowing how: the headless
// program prints it (TConsoleView), the desktop program draws it in the status
// window. Every call comes on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hvd {

enum class TServerStatus { Running, Stopped };

class TServerView {
 public:
  virtual ~TServerView() = default;

  // After Velmora.ini was read: the configured language name as written
  // ("Korean" or "English", any case), the HTTP port, and whether the port
  // came from the file (without a file the port label keeps its bare caption).
  // Not called when reading the configuration failed: the view stays Korean.
  virtual void ShowSettings(const std::string& language, std::int32_t port, bool fromFile) = 0;

  // The version text, "<version> - Dazovoraruv".
  virtual void ShowVersion(std::string_view versionText) = 0;

  // The server's status. `startUp`: the first running status, after which the
  // status image is placed beside the label. A stopped status must be on the
  // screen when the call returns.
  virtual void ShowStatus(TServerStatus status, bool startUp) = 0;

  // A failure that reaches the user (start-up or restart).
  virtual void ShowFailure(std::string_view message) = 0;
};

}  // namespace hvd
