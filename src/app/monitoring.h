// TMonitoring: the LC registry and the RC monitoring thread, with the two
// slow control calls on them (reload the registry from the database, reconnect
// to the RC) and a worker thread that runs those calls for the control
// commands, so that the main thread never waits on the database or the RC.
//
// Threads: any thread may call any member except the constructor, Start and
// the destructor (the owner's). Reload, Reconnect and Rebuild run on the
// calling thread; a call that arrives while the same call is running joins it
// (see TJoinedRun). The Post members hand the call to the worker and return
// at once.
//
// Close: the destructor stops the RC thread and waits for nothing else. A
// reload or rebuild that is waiting on the database then is abandoned: it
// keeps what it uses alive (the state below is shared with it), ends when its
// database call returns, and publishes nothing; the registry it was filling
// is never used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "database/db_info.h"
#include "database/db_pool.h"
#include "monitor/lc_status_board.h"
#include "monitor/rc_info.h"
#include "monitor/rc_metrics.h"

namespace hvd {

// What the monitoring counts: every RC thread's polls, and the outcome of
// every reload (true: loaded). Both optional; they must outlive the monitoring.
struct TMonitoringCounters {
  TRCMetrics* rc = nullptr;
  std::function<void(bool loaded)> reloaded;
};

// The RC settings a reconnect uses, read anew, given those in use now (kept
// where there is nothing to read). Throws when the settings are invalid.
using TRCSettingsReader = std::function<TRCInfo(const TRCInfo& current)>;

class TMonitoring {
 public:
  // Reconnect calls `readRC` for the RC settings and empties `pool`. `pool`
  // and `board` must outlive the monitoring.
  TMonitoring(const TDBInfo& db, const TRCInfo& rc, TRCSettingsReader readRC, TDBPool& pool,
              TLCStatusBoard& board, TMonitoringCounters counters = {});
  ~TMonitoring();
  TMonitoring(const TMonitoring&) = delete;
  TMonitoring& operator=(const TMonitoring&) = delete;

  // Owner, once: loads the registry on the calling thread and starts the RC
  // thread when an RC host is configured. A database that cannot be reached
  // leaves the registry empty, and the worker loads it again, at growing
  // intervals, until a load succeeds. Throws when the RC thread cannot be
  // started.
  void Start();

  // Reloads the registry from the database and, with it, the status board;
  // returns its count, or throws the failure's text (the registry and the
  // board then stay exactly as they were). The caller that ran the call is
  // told, through `ended`, how many callers it served.
  int Reload(const std::function<void(int callers)>& ended = {});
  // Re-reads and checks the RC settings, then replaces the RC thread: the old
  // one ends, a pause, the new one starts; the pool's idle connections are
  // dropped. Settings that do not load are thrown before anything stops (the
  // thread and the settings stay as they were). Returns when the new thread
  // exists (or none is to run). A failure is logged once, whoever asked.
  // `ended` as for Reload.
  void Reconnect(const std::function<void(int callers)>& ended = {});
  // A new registry loaded from the database and a new RC thread on it (the
  // restart's). A new registry that did not load replaces only one that had
  // never loaded either.
  void Rebuild();

  // The same on the worker thread; each returns at once. A call already
  // waiting there is not queued twice; a failure is logged.
  void PostReload();
  void PostReconnect();
  void PostRebuild();

  // planInfo of LC `lcNo`, or nothing when the registry does not know it.
  std::optional<int> PlanInfoOf(int lcNo) const;
  // Both without waiting for a reconnect in progress.
  bool RCThreadRunning() const;
  bool RCConfigured() const;  // an RC host is set (as of the last Start or Reconnect)
  // Test only: RC threads started so far, the replaced ones included.
  std::uint64_t TEST_RCThreadsStarted() const;
  // The registry has been loaded from the database at least once.
  bool RegistryLoaded() const;
  // LCs in the registry (0 before Start).
  int LCCount() const;

 private:
  struct TShared;
  const std::shared_ptr<TShared> shared_;
};

}  // namespace hvd
