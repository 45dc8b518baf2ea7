// A program started by a test: its standard output and error go to files in a
// folder of the test's, and it is ended (SIGKILL) if the test forgets to.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hvd::test {

class ChildProcess {
 public:
  // Starts `program` with `args` in `workDir`; `env` entries are added to (or
  // override) the test's own environment. Throws when it cannot start.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& workDir,
               const std::map<std::string, std::string>& env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal) const;
  // The exit status (or 128 + signal), or nothing if still running after `limit`.
  std::optional<int> Wait(std::chrono::milliseconds limit);
  bool Running();

  std::string Stdout() const;
  std::string Stderr() const;
  // Waits until standard output holds `text`; false after `limit`.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path stdout_, stderr_;
};

}  // namespace hvd::test
