// TServerOps: what the application tells the operators' paths and systemd:
// whether the database and the RC answer (/ready), the application's
// families of the metrics page (database, RC, LCs, control commands,
// reloads, the process), and the one-line status. It owns the RC's counters
// and the database probe; the rest it reads from the parts that hold it.
//
// Threads: I/O threads call NotReady and WriteMetrics, the RC thread counts
// into RC(), the main and HTTP threads count commands; no lock on any of
// these paths beyond the probe's own and the board's (both short).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/command_queue.h"
#include "app/database_probe.h"
#include "database/db_pool.h"
#include "http/ops_routes.h"
#include "monitor/lc_status_board.h"
#include "monitor/rc_metrics.h"
#include "services/shared_answers.h"
#include "support/metric_types.h"

namespace hvd {

class TServerOps : public TOpsStatus {
 public:
  // What is read, not owned: must outlive this object.
  struct TSources {
    const TDBPool& pool;
    const TSharedAnswers& sharedAnswers;
    const TLCStatusBoard& board;
    std::function<bool()> rcConfigured;    // an RC host is configured
    std::function<bool()> rcMonitored;     // an RC thread runs
    std::function<bool()> registryLoaded;  // the LC registry has loaded at least once
    std::function<int()> lcCount;          // LCs in the registry
  };
  enum class TCommandSource { Local, Rest };  // the control channel or a signal; a REST call

  explicit TServerOps(TSources sources);

  // The probe of the database of `db` (see TDatabaseProbe); until its first
  // check ends the database counts as not checked; `listener` hears each
  // check (TDatabaseProbe::SetListener). Called once, before the listener
  // serves /ready.
  void CreateDatabaseProbe(const TDBInfo& db, std::chrono::seconds maxAge,
                           TDatabaseProbe::TListener listener);
  // Its thread, last in start-up: a start-up that fails leaves none behind.
  void StartDatabaseProbe() { probe_->Start(); }
  // See TDatabaseProbe::Stop; false when there is no probe.
  bool StopDatabaseProbe() { return probe_ && probe_->Stop(); }
  // The probe's first check has ended, whatever it found.
  bool DatabaseCheckTried() { return probe_ && probe_->Tried(); }

  TRCMetrics& RC() { return rc_; }
  void CountCommand(TAppCommand command, TCommandSource source) noexcept;
  void CountReload(bool succeeded) noexcept;

  // TOpsStatus.
  std::vector<TNotReady> NotReady() override;
  void WriteMetrics(TPrometheusText& page) override;

  // The status line systemd is told (STATUS=): running, the port, the RC, the LC count.
  std::string StatusLine(std::uint16_t port);

 private:
  TSources sources_;
  const std::chrono::system_clock::time_point started_ = std::chrono::system_clock::now();
  std::unique_ptr<TDatabaseProbe> probe_;  // set once, before the listener serves /ready
  TRCMetrics rc_;
  std::array<std::array<TMetricCounter, 2>, 3> commands_;  // by command, by source
  std::array<TMetricCounter, 2> reloads_;                  // failed, succeeded
};

}  // namespace hvd
