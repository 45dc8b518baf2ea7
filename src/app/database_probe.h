// TDatabaseProbe: whether the database answers, for the readiness check. A
// cheap query on a connection of its own, on a thread of its own, so at most
// one runs at a time and no caller ever waits for it: asking starts a check
// when the last one began more than a second ago, and the thread checks on
// its own every half `maxAge` besides, so the answer stays fresh while nobody
// asks.
//
// Threads: any thread asks (NotAnswering); the probe's thread runs the
// checks; the owner constructs and destroys. mutex_ guards the state below it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "database/database.h"
#include "database/db_info.h"
#include "support/thread_safety.h"

namespace hvd {

class TDatabaseProbe {
 public:
  using TClock = std::chrono::steady_clock;
  // The query of each check, by database kind.
  static std::string_view CheckQuery(TDBType type);

  // Checks the database of `db` (its connection string, kind and time-outs);
  // a check that has not answered within `maxAge` counts as failed. Starts no
  // check yet: see Start.
  TDatabaseProbe(const TDBInfo& db, std::chrono::seconds maxAge);
  // Ends the thread, after a check in progress (bounded by maxAge as query time-out).
  ~TDatabaseProbe();
  TDatabaseProbe(const TDatabaseProbe&) = delete;
  TDatabaseProbe& operator=(const TDatabaseProbe&) = delete;

  // Runs a first check on the caller's thread, then starts the probe's thread.
  void Start();

  // Nothing when the last check answered and did so within maxAge; else the
  // reason (no database name, address or message: only what failed and when).
  // Never waits.
  std::optional<std::string> NotAnswering() EXCLUDES(mutex_);

 private:
  void Run() EXCLUDES(mutex_);
  // One check: the time it answered, or the failure's text.
  void Check() EXCLUDES(mutex_);

  TDBConnectParams params_;  // constant after construction
  const std::string query_;
  const std::chrono::seconds maxAge_;
  // Kept logged in between checks, dropped after a failure; used by one
  // check at a time (Start's, then the thread's).
  std::unique_ptr<TDBConnection> connection_;
  std::thread thread_;

  Mutex mutex_;
  CondVar wake_;
  bool stopping_ GUARDED_BY(mutex_) = false;
  bool wanted_ GUARDED_BY(mutex_) = false;  // a caller asked for a fresh check
  std::optional<TClock::time_point> checkStarted_ GUARDED_BY(mutex_);  // the last check's start
  bool checking_ GUARDED_BY(mutex_) = false;
  std::optional<TClock::time_point> lastAnswer_ GUARDED_BY(mutex_);  // the last check that answered
  std::optional<std::string> lastFailure_ GUARDED_BY(mutex_);        // of the last check that ended
};

}  // namespace hvd
