/*
 * Reads every setting from the environment in one pass into a TProcessEnvironment value. Unset and
 * empty variables are treated alike, the runtime folder falls back through a fixed order, and the
 * watchdog interval is read only when systemd gave a notify socket.
 */
#include "app/process_environment.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace hvd {

namespace {

// The variable's value; empty when it is unset.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and one set to the empty string both yield "".
  return value != nullptr ? value : "";
}

std::filesystem::path RuntimeDirOf(const std::string& configured) {
  if (!configured.empty()) return configured;
  if (::geteuid() == 0) return "/run/halvard";
  if (const std::string xdg = Variable("XDG_RUNTIME_DIR"); !xdg.empty())
    return std::filesystem::path(xdg) / "halvard";
  // Last resort: for example, effective user 1000 with no XDG_RUNTIME_DIR gets /tmp/halvard-1000.
  return "/tmp/halvard-" + std::to_string(::geteuid());
}

// The watchdog interval systemd asked of this process: WATCHDOG_USEC, when
// WATCHDOG_PID is unset or names this process.
std::chrono::microseconds WatchdogInterval() {
  const std::string pid = Variable("WATCHDOG_PID");
  if (!pid.empty() && pid != std::to_string(::getpid())) return {};
  const std::string usec = Variable("WATCHDOG_USEC");
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(usec.data(), usec.data() + usec.size(), value);
  // An unset WATCHDOG_USEC parses as empty and fails, and trailing text such as "5000000s" is
  // rejected; both give zero, meaning no watchdog.
  if (error != std::errc{} || end != usec.data() + usec.size()) return {};
  return std::chrono::microseconds(value);
}

}  // namespace

TProcessEnvironment ReadProcessEnvironment() {
  TProcessEnvironment env;
  env.runtimeDir = RuntimeDirOf(Variable("HALVARD_RUNTIME_DIR"));
  if (const std::string portFile = Variable("HALVARD_PORT_FILE"); !portFile.empty())
    env.portFile = portFile;
  if (const std::string stateDir = Variable("HALVARD_STATE_DIR"); !stateDir.empty())
    env.stateDir = stateDir;
  env.cipherKey.hexKey = Variable("HALVARD_CIPHER_KEY");
  if (const std::string keyFile = Variable("HALVARD_CIPHER_KEY_FILE"); !keyFile.empty())
    env.cipherKey.keyFile = keyFile;
  env.oracleDriver = Variable("HALVARD_ORACLE_ODBC_DRIVER");
  env.logSetting = Variable("HALVARD_LOG");
  // MALLOC_ARENA_MAX counts when it is merely present, even if empty; GLIBC_TUNABLES only needs to
  // contain "arena_max" anywhere in its text.
  env.mallocArenasBounded = std::getenv("MALLOC_ARENA_MAX") != nullptr ||
                            Variable("GLIBC_TUNABLES").find("arena_max") != std::string::npos;
  env.systemd.notifySocket = Variable("NOTIFY_SOCKET");
  if (!env.systemd.notifySocket.empty()) env.systemd.watchdog = WatchdogInterval();
  return env;
}

}  // namespace hvd
