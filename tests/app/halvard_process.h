// Runs the real halvard executable from an application folder of the test's
// own (the executable copied in, with the Velmora.ini the test writes) and a
// runtime folder of its own, so that tests do not meet each other's lock. It
// reports the HTTP port it bound to a file of the test's: with APP_CTRL_PORT=0
// the system chooses the port, and WaitForPort tells it.
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "child_process.h"
#include "reported_port.h"
#include "support/password_cipher.h"
#include "test_paths.h"

namespace hvd::test {

inline constexpr const char* kTestCipherKey = "4876642d4170702d5365727665722d31";

// The key the server is started with, for the test's own Encrypt.
inline TCipherKeySource TestCipherKey() { return {.hexKey = kTestCipherKey}; }

class HalvardApp {
 public:
  HalvardApp() {
    std::filesystem::create_directories(appDir());
    std::filesystem::create_directories(runtimeDir());
    std::filesystem::copy_file(BinaryDir() / "halvard", appDir() / "halvard");
  }
  std::filesystem::path appDir() const { return dir_.path() / "app"; }
  std::filesystem::path runtimeDir() const { return dir_.path() / "run"; }
  std::filesystem::path portFile() const { return dir_.path() / "port"; }
  void WriteIni(const std::string& text) const { std::ofstream(appDir() / "Velmora.ini") << text; }

  std::map<std::string, std::string> Environment() const {
    return {{"HALVARD_RUNTIME_DIR", runtimeDir().string()},
            {"HALVARD_CIPHER_KEY", kTestCipherKey},
            {"HALVARD_PORT_FILE", portFile().string()}};
  }
  // `extra` adds to (or overrides) Environment().
  std::unique_ptr<ChildProcess> Start(const std::map<std::string, std::string>& extra = {}) const {
    std::filesystem::remove(portFile());  // the last run's port is not this one's
    auto environment = Environment();
    for (const auto& [name, value] : extra) environment[name] = value;
    return std::make_unique<ChildProcess>(appDir() / "halvard", std::vector<std::string>{},
                                          dir_.path(), environment);
  }
  // The HTTP port `server` reported; nothing when it ended first or after `limit`.
  std::optional<int> WaitForPort(ChildProcess& server, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const auto port = ReadReportedPort(portFile())) return port;
      if (!server.Running() || std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  TempDir dir_;
};

}  // namespace hvd::test
