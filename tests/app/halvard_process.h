// Runs the real halvard executable from an application folder of the test's
// own (the executable copied in, with the Velmora.ini the test writes) and a
// runtime folder of its own, so that tests do not meet each other's lock.
#pragma once

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "child_process.h"
#include "test_paths.h"

namespace hvd::test {

inline constexpr const char* kTestCipherKey = "4876642d4170702d5365727665722d31";

class HalvardApp {
 public:
  HalvardApp() {
    std::filesystem::create_directories(appDir());
    std::filesystem::create_directories(runtimeDir());
    std::filesystem::copy_file(BinaryDir() / "halvard", appDir() / "halvard");
  }
  std::filesystem::path appDir() const { return dir_.path() / "app"; }
  std::filesystem::path runtimeDir() const { return dir_.path() / "run"; }
  void WriteIni(const std::string& text) const { std::ofstream(appDir() / "Velmora.ini") << text; }

  std::map<std::string, std::string> Environment() const {
    return {{"HALVARD_RUNTIME_DIR", runtimeDir().string()}, {"HALVARD_CIPHER_KEY", kTestCipherKey}};
  }
  // `extra` adds to (or overrides) Environment().
  std::unique_ptr<ChildProcess> Start(const std::map<std::string, std::string>& extra = {}) const {
    auto environment = Environment();
    for (const auto& [name, value] : extra) environment[name] = value;
    return std::make_unique<ChildProcess>(appDir() / "halvard", std::vector<std::string>{}, dir_.path(),
                                          environment);
  }

 private:
  TempDir dir_;
};

}  // namespace hvd::test
