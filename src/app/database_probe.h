// TDatabaseProbe: whether the database answers, for the readiness check. A
// cheap query on a connection of its own, on a thread of its own, so at most
// one runs at a time and no caller ever waits for it: asking starts a check
// when the last one began more than a second ago, and the thread checks on
// its own every half `maxAge` besides, so the answer stays fresh while nobody
// asks.
//
// Threads: any thread asks (NotAnswering); the probe's thread runs the
// checks and tells the listener of each; the owner constructs and destroys.
// The state lives apart from this object, shared with the thread, so that the
// owner's close never waits for a check stuck on a database that stopped
// answering.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "database/db_info.h"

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
  // Stops the probe (see Stop).
  ~TDatabaseProbe();
  TDatabaseProbe(const TDatabaseProbe&) = delete;
  TDatabaseProbe& operator=(const TDatabaseProbe&) = delete;

  // Told on the probe's thread after each check: whether it answered, and if
  // not why (as NotAnswering says it). Never called once Stop has returned;
  // set before Start.
  using TListener = std::function<void(bool answered, const std::string& failure)>;
  void SetListener(TListener listener);

  // Starts the probe's thread, which checks at once. Throws when no thread can start.
  void Start();
  // Ends the thread: joined when idle, else left to end with its check
  // (bounded by the database time-outs). True when a check was left running:
  // the process must then end without running its static destructors, which
  // the check's database client still uses.
  bool Stop();

  // Nothing when the last check answered and did so within maxAge; else the
  // reason (no database name, address or message: only what failed and when).
  // Never waits.
  std::optional<std::string> NotAnswering();
  // A check has ended, answered or not.
  bool Tried();

 private:
  struct TState;
  std::shared_ptr<TState> state_;
};

}  // namespace hvd
