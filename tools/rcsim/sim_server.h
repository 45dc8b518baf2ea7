// The simulated RC's TCP server: answers each state request with a snapshot
// (or misbehaves as told) and records every message it receives.
//
// Threads: everything runs on the one thread that runs the io_context; the
// control lines from stdin are posted onto it.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "monitor/rc_info.h"
#include "sim_scenario.h"

namespace hvd::rcsim {

enum class TMode {
  healthy,
  wrongCode,
  body0,
  body1000,
  body2g,
  shortBody,
  dropMidHeader,
  silent,
  slow
};

// The mode named by a control word such as "body-1000", if any.
std::optional<TMode> ModeByName(const std::string& name);

struct TSimOptions {
  std::uint16_t port = 0;
  bool bigEndian = true;
  TMode mode = TMode::healthy;
  std::chrono::milliseconds slowDelay{3000};
  std::string recordPath;  // empty: no record
  int churnPercent = 0;    // LCs whose communication fault flips before every snapshot
};

class TSimServer {
 public:
  TSimServer(boost::asio::io_context& io, const TSimOptions& options, TScenario scenario);
  std::uint16_t Port() const;

  // A control line: "mode MODE", "plan LC N", "opr LC N", "status LC HEX",
  // "fault LC NAME on|off", "churn PERCENT". False if not understood.
  bool Control(const std::string& line);

 private:
  class TSession;
  void Accept();
  void Record(int connection, const TRCHeader& header);

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  TEndianType order_ = TEndianType::etBigEndian;
  TMode mode_;
  std::chrono::milliseconds slowDelay_;
  TScenario scenario_;
  std::uint64_t answers_ = 0;  // snapshots served so far, steps the plans
  int churnPercent_ = 0;
  int connections_ = 0;
  std::ofstream record_;
};

}  // namespace hvd::rcsim
