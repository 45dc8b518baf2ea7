// TAnswerBudget: the bytes of answers held in memory while they wait on
// their sockets (an answer that did not go out whole in its first write), for
// all connections of the listener together. Beyond the budget the slowest of
// them are cut off first, by the rate at which their clients took them: a
// client that reads a few bytes now and then would otherwise pin its whole
// answer for as long as it likes. Each waiting answer reports what its client
// has taken about once a second; the budget judges them once each has
// reported since it was passed, so that none is judged by an old figure.
// Answers being made (by the REST calls on the workers, at the size their
// operation's last answer had) count too: they cannot be cut off, so a call
// that would take the answers being made beyond the budget is refused.
//
// Threads: connections hold, report and release on their I/O threads;
// victims are cut off (posted to their own threads) without the lock held.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "support/thread_safety.h"

namespace hvd {

class THttpConnection;

// Logs, folded, that answers were cut off to keep within a budget of `maxBytes`.
void LogBudgetCuts(std::size_t maxBytes);

class TAnswerBudget {
 public:
  using TClock = std::chrono::steady_clock;

  explicit TAnswerBudget(std::size_t maxBytes) : max_(maxBytes) {}
  TAnswerBudget(const TAnswerBudget&) = delete;
  TAnswerBudget& operator=(const TAnswerBudget&) = delete;

  // `connection` holds an answer of `bytes` that waits on its socket since
  // `started`, of which its client has taken `taken` so far. Returns how many
  // answers were cut off (see Report).
  std::size_t Hold(const std::shared_ptr<THttpConnection>& connection, std::size_t bytes,
                   TClock::time_point started, std::uint64_t taken) EXCLUDES(mutex_);

  // What the client of `connection` has taken of its answer so far. When the
  // held bytes are beyond the budget and every waiting answer has reported
  // since they passed it, the slowest are cut off
  // (THttpConnection::CutOff) until the rest fit or one is left: one answer
  // alone may exceed the budget. Returns how many were cut off.
  std::size_t Report(const THttpConnection* connection, std::uint64_t taken) EXCLUDES(mutex_);

  // The answer of `connection` no longer waits (sent, cut off or abandoned).
  void Release(const THttpConnection* connection) EXCLUDES(mutex_);

  // An answer of about `bytes` is to be made: false when the answers being
  // made already fill the budget (the call is to be refused). Otherwise it
  // counts until Made, and waiting answers may be cut off for it (their
  // number in `cut`).
  bool Make(std::size_t bytes, std::size_t& cut) EXCLUDES(mutex_);
  void Made(std::size_t bytes) EXCLUDES(mutex_);

  // Called every few seconds: true, once, when answers were held after a
  // burst and none has been for the whole last period: the time to give
  // the memory they took back to the system.
  bool QuietAfterBurst() EXCLUDES(mutex_);

  // Bytes held now.
  std::size_t Held() const EXCLUDES(mutex_);
  std::size_t Max() const { return max_; }

 private:
  using TVictims = std::vector<std::shared_ptr<THttpConnection>>;
  struct TEntry {
    std::weak_ptr<THttpConnection> connection;
    std::size_t bytes = 0;
    TClock::time_point started;
    std::uint64_t taken = 0;
    TClock::time_point reported;  // when `taken` was
  };

  // Cuts off the slowest when the budget is passed and every answer has
  // reported since; returns how many.
  std::size_t Trim(TVictims& victims) REQUIRES(mutex_);
  void Erase(std::unordered_map<const THttpConnection*, TEntry>::iterator entry) REQUIRES(mutex_);
  static void CutOff(const TVictims& victims);

  const std::size_t max_;
  mutable Mutex mutex_;
  std::unordered_map<const THttpConnection*, TEntry> held_ GUARDED_BY(mutex_);
  std::size_t heldBytes_ GUARDED_BY(mutex_) = 0;
  std::size_t makingBytes_ GUARDED_BY(mutex_) = 0;  // answers being made
  // The most held since the last burst was over, and periods with none held.
  std::size_t peakBytes_ GUARDED_BY(mutex_) = 0;
  int quietPeriods_ GUARDED_BY(mutex_) = 0;
  // Since when the held bytes are beyond the budget, and how many answers
  // have not reported since.
  std::optional<TClock::time_point> overSince_ GUARDED_BY(mutex_);
  std::size_t unreported_ GUARDED_BY(mutex_) = 0;
};

}  // namespace hvd
