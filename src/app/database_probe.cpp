#include "app/database_probe.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "database/database.h"
#include "support/log.h"
#include "support/thread_safety.h"

namespace hvd {

namespace {

std::string FailureText(const std::string& failure) { return "the last check failed: " + failure; }

// A caller's wish for a fresh check is granted at most this often.
constexpr auto kCheckedAtMostEvery = std::chrono::seconds(1);

}  // namespace

// mutex_ guards the state below it; the rest is the probe thread's own or
// constant after construction.
struct TDatabaseProbe::TState {
  using TClock = TDatabaseProbe::TClock;

  TState(const TDBInfo& db, std::chrono::seconds maxAge)
      : params(ConnectParams(db)),
        query(CheckQuery(db.DBType)),
        maxAge(std::max(maxAge, std::chrono::seconds(1))) {
    params.queryTimeoutSeconds = static_cast<int>(this->maxAge.count());
  }

  void Run() EXCLUDES(mutex_);
  // One check: the time it answered, or the failure's text.
  void Check() EXCLUDES(mutex_);

  TDBConnectParams params;
  const std::string query;
  const std::chrono::seconds maxAge;
  // Kept logged in between checks, dropped after a failure; the thread's.
  std::unique_ptr<TDBConnection> connection;
  std::thread thread;                  // the owner's
  TDatabaseProbe::TListener listener;  // set before the thread starts

  Mutex mutex_;
  CondVar wake_;
  bool stopping_ GUARDED_BY(mutex_) = false;
  bool wanted_ GUARDED_BY(mutex_) = true;  // a check is due: the first at once
  std::optional<TClock::time_point> checkStarted_ GUARDED_BY(mutex_);  // the last check's start
  bool checking_ GUARDED_BY(mutex_) = false;
  std::optional<TClock::time_point> lastAnswer_ GUARDED_BY(mutex_);  // the last check that answered
  std::optional<std::string> lastFailure_ GUARDED_BY(mutex_);        // of the last check that ended
  bool tried_ GUARDED_BY(mutex_) = false;                            // a check has ended
};

std::string_view TDatabaseProbe::CheckQuery(TDBType type) {
  return type == TDBType::dtMariaDB ? "SELECT 1" : "SELECT 1 FROM DUAL";
}

TDatabaseProbe::TDatabaseProbe(const TDBInfo& db, std::chrono::seconds maxAge)
    : state_(std::make_shared<TState>(db, maxAge)) {}

TDatabaseProbe::~TDatabaseProbe() { Stop(); }

bool TDatabaseProbe::Stop() {
  bool idle = false;
  {
    MutexLock lock(state_->mutex_);
    state_->stopping_ = true;
    idle = !state_->checking_;
  }
  state_->wake_.NotifyAll();
  if (!state_->thread.joinable()) return false;
  if (idle) {
    state_->thread.join();
    return false;
  }
  state_->thread.detach();  // it holds the state and ends after its check
  return true;
}

void TDatabaseProbe::SetListener(TListener listener) { state_->listener = std::move(listener); }

void TDatabaseProbe::Start() {
  state_->thread = std::thread([state = state_] { state->Run(); });
}

std::optional<std::string> TDatabaseProbe::NotAnswering() {
  TState& s = *state_;
  const auto now = TClock::now();
  MutexLock lock(s.mutex_);
  if (!s.checking_ && (!s.checkStarted_ || now - *s.checkStarted_ >= kCheckedAtMostEvery)) {
    s.wanted_ = true;
    s.wake_.NotifyAll();
  }
  if (s.lastFailure_) return FailureText(*s.lastFailure_);
  if (!s.lastAnswer_) return std::string("not checked yet");
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *s.lastAnswer_);
  if (age > s.maxAge) return "no answer for " + std::to_string(age.count()) + " s";
  return std::nullopt;
}

bool TDatabaseProbe::Tried() {
  MutexLock lock(state_->mutex_);
  return state_->tried_;
}

void TDatabaseProbe::TState::Run() {
  const auto every = std::chrono::duration_cast<TClock::duration>(maxAge) / 2;
  MutexLock lock(mutex_);
  while (!stopping_) {
    const auto due = checkStarted_.value_or(TClock::now()) + every;
    if (!wanted_ && TClock::now() < due) {
      wake_.WaitUntil(mutex_, due);
      continue;
    }
    wanted_ = false;
    checkStarted_ = TClock::now();
    checking_ = true;
    lock.Unlock();
    Check();
    lock.Lock();
  }
}

void TDatabaseProbe::TState::Check() {
  std::optional<std::string> failure;
  try {
    if (!connection) connection = std::make_unique<TDBConnection>(params);
    TDBQuery check(*connection);
    check.SetSQL(query);
    check.Open();
  } catch (const TDatabaseError& e) {
    // The client's message may name the host or the database: only its code is shown.
    failure = "database error " + std::to_string(e.code());
  } catch (const std::exception& e) {
    failure = "unexpected failure";
    Log().Folded(TLogLevel::Error, "database check: ", e.what());
  }
  if (failure) connection.reset();  // the next check logs in afresh
  MutexLock lock(mutex_);
  checking_ = false;
  tried_ = true;
  lastFailure_ = failure;
  if (!failure) lastAnswer_ = TClock::now();
  // Under the lock: Stop, which takes it, returns only after a call in progress.
  if (listener && !stopping_) listener(!failure, failure ? FailureText(*failure) : std::string());
}

}  // namespace hvd
