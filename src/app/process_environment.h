// What the process takes from its environment, read once at start-up
// (ReadProcessEnvironment) and handed on as a value: nothing else in the
// server reads an environment variable, so a test steers a part by building
// this value, not by changing the process's environment.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/password_cipher.h"

namespace hvd {

// How systemd asked to be told how the service stands (TSystemdNotifier).
struct TSystemdChannel {
  // NOTIFY_SOCKET: the datagram socket's path ("@" first: an abstract name);
  // empty when systemd gave none.
  std::string notifySocket{};
  // WATCHDOG_USEC when it is meant for this process (WATCHDOG_PID); zero: no watchdog.
  std::chrono::microseconds watchdog{0};
};

struct TProcessEnvironment {
  // Where the instance lock and the control socket live: HALVARD_RUNTIME_DIR,
  // else /run/halvard for root, else $XDG_RUNTIME_DIR/halvard, else
  // /tmp/halvard-<uid>. Not yet checked (see CheckRuntimeDir).
  std::filesystem::path runtimeDir{};
  // HALVARD_PORT_FILE: where the bound HTTP port is written; with it,
  // APP_CTRL_PORT=0 lets the system choose.
  std::optional<std::filesystem::path> portFile{};
  // HALVARD_STATE_DIR: where what outlasts a restart is kept (the alarm
  // acknowledgements); none: the runtime folder.
  std::optional<std::filesystem::path> stateDir{};
  TCipherKeySource cipherKey{};  // HALVARD_CIPHER_KEY, HALVARD_CIPHER_KEY_FILE
  std::string oracleDriver{};    // HALVARD_ORACLE_ODBC_DRIVER; empty: the default
  std::string logSetting{};      // HALVARD_LOG
  // The operator bounded the C library's malloc arenas (MALLOC_ARENA_MAX, or
  // arena_max in GLIBC_TUNABLES).
  bool mallocArenasBounded = false;
  TSystemdChannel systemd{};  // NOTIFY_SOCKET, WATCHDOG_USEC, WATCHDOG_PID
};

TProcessEnvironment ReadProcessEnvironment();

}  // namespace hvd
