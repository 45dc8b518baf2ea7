// halvard-rcsim started by a test on a free port, and what it recorded.
#pragma once

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "test_paths.h"

namespace hvd::test {

// One received message, as --record writes it.
struct SimRecordLine {
  long long ms;
  int connection, command, code, argument;
};

class SimRC {
 public:
  // `scenario`: the scenario file's text; `args`: more options (mode, order...).
  SimRC(const std::string& scenario, std::vector<std::string> args) {
    std::ofstream(dir_.path() / "scenario.txt") << scenario;
    if (::mkfifo(ControlPath().c_str(), 0600) != 0)
      throw std::runtime_error("cannot make the control pipe");
    args.insert(args.end(), {"--port", "0", "--record", Record(), "--scenario",
                             (dir_.path() / "scenario.txt").string(), "--control", ControlPath()});
    process_.emplace(BinaryDir() / "halvard-rcsim", args, dir_.path());
    if (!process_->WaitForOutput("\n", std::chrono::seconds(10)))
      throw std::runtime_error("halvard-rcsim did not start: " + process_->Stderr());
    port_ = std::stoi(process_->Stdout());
  }

  int Port() const { return port_; }

  // A control line (see halvard-rcsim --help), e.g. "fault 7 comm on".
  void Control(const std::string& line) const { std::ofstream(ControlPath()) << line << "\n"; }
  ChildProcess& Process() { return *process_; }

  std::vector<SimRecordLine> Lines() const {
    std::vector<SimRecordLine> lines;
    std::ifstream in(Record());
    for (SimRecordLine l; in >> l.ms >> l.connection >> l.command >> l.code >> l.argument;)
      lines.push_back(l);
    return lines;
  }

  // Waits until `count` messages are recorded; false after `limit`.
  bool WaitForLines(std::size_t count, std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Lines().size() < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  std::string Record() const { return (dir_.path() / "record.txt").string(); }
  std::string ControlPath() const { return (dir_.path() / "control").string(); }

  TempDir dir_;
  std::optional<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace hvd::test
