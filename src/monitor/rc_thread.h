// TRCThread: the one background thread that polls the RC for state snapshots
// and applies each accepted snapshot to the LC registry.
//
// Threads: the constructor starts the poll thread at once. Terminate may be
// called from any thread; WaitFor and the destructor from the owner only.
// The poll thread alone uses the snapshot buffer and the TCP client; it
// writes the registry only through TLCRegistry::ApplySnapshot (which locks).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "monitor/lc_registry.h"
#include "monitor/lc_status_board.h"
#include "monitor/rc_client.h"
#include "monitor/rc_info.h"
#include "monitor/rc_metrics.h"
#include "monitor/rc_protocol.h"
#include "support/thread_safety.h"

namespace hvd {

class TRCThread {
 public:
  // Polls with `settings` and applies to `registry`, which it shares with its
  // owner; `board` (when given: told the outcome of every poll) and `metrics`
  // (when given: counts the polls) must outlive the thread.
  TRCThread(const TRCInfo& settings, std::shared_ptr<TLCRegistry> registry,
            TLCStatusBoard* board = nullptr, TRCMetrics* metrics = nullptr);
  // Terminates and waits for the thread if the owner has not done so.
  ~TRCThread();
  TRCThread(const TRCThread&) = delete;
  TRCThread& operator=(const TRCThread&) = delete;

  // Asks the loop to end: a wait between polls ends at once, a poll in
  // progress runs to its end (bounded by the connect and read time-outs).
  void Terminate() EXCLUDES(terminateLock_);
  bool Terminated() const EXCLUDES(terminateLock_);
  // Returns once the loop has ended and, if it was connected, the RC has been
  // sent its close notice and the connection closed.
  void WaitFor();

 private:
  void Execute() noexcept;  // an unforeseen failure is logged, never let out of the thread
  // One poll (connect if needed, ask for the state, read and apply the
  // snapshot): true when a snapshot was accepted and applied.
  bool Poll();
  // Waits `ms` milliseconds, or until Terminate if that comes first.
  void WaitBetweenPolls(std::uint32_t ms) EXCLUDES(terminateLock_);
  // Sends the close notice if connected, pauses 100 ms, disconnects.
  void DisconnectFromRC(TRCClient& client);

  const TEndianType order_;  // the RC's byte order
  const std::string host_;
  const std::uint16_t port_;
  const std::uint32_t interval_;   // ms to wait after a good poll
  const std::uint32_t retryTime_;  // ms to wait after a failed one
  const std::chrono::milliseconds connectTimeout_;
  // The poll thread's own: each snapshot is read from the socket straight into it.
  const std::unique_ptr<TRCSnapshot> snapshot_;
  const std::shared_ptr<TLCRegistry> registry_;
  TLCStatusBoard* const board_;  // may be null
  TRCMetrics* const metrics_;    // may be null
  TRCClient client_;             // used only by the poll thread

  mutable Mutex terminateLock_;
  CondVar wake_;  // wakes the wait between polls when terminated_ is set
  bool terminated_ GUARDED_BY(terminateLock_) = false;

  std::thread thread_;  // runs Execute; started last in the constructor
};

}  // namespace hvd
