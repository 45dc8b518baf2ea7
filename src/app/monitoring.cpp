#include "app/monitoring.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "app/configuration.h"
#include "app/joined_run.h"
#include "monitor/lc_registry.h"
#include "monitor/rc_thread.h"
#include "support/log.h"
#include "support/thread_safety.h"

namespace hvd {

// Everything the calls use, shared with the worker and with every call in
// progress, so that a call abandoned by the close still finds it.
struct TMonitoring::TShared {
  enum class TJob { Reload, Reconnect, Rebuild };
  // Loads of a registry that never loaded (the database was down at start):
  // soon at first, then less often, never more than this far apart.
  static constexpr std::chrono::steady_clock::duration kRetryFirst = std::chrono::seconds(1);
  static constexpr std::chrono::steady_clock::duration kRetryMax = std::chrono::seconds(15);
  // Between the old RC connection's end and the new one's start, so that the
  // RC sees one client leave before the next arrives.
  static constexpr std::chrono::milliseconds kReconnectPause{100};

  TShared(const TDBInfo& db, const TRCInfo& rc, TRCSettingsReader readRC, TDBPool& pool,
          TLCStatusBoard& board, TMonitoringCounters counters)
      : db_(db),
        readRC_(std::move(readRC)),
        pool_(pool),
        board_(board),
        counters_(std::move(counters)),
        rc_(rc),
        rcConfigured_(!rc.Host.empty()) {}

  int Reload(const std::function<void(int)>& ended);
  void Reconnect(const std::function<void(int)>& ended);
  void Rebuild();
  void Close() EXCLUDES(lifecycle_, registryLock_);

  std::shared_ptr<TLCRegistry> Registry() const EXCLUDES(registryLock_);
  void Publish(std::shared_ptr<TLCRegistry> registry) REQUIRES(lifecycle_) EXCLUDES(registryLock_);
  void StartRCThread() REQUIRES(lifecycle_);
  void StopRCThread() REQUIRES(lifecycle_);

  void Post(TJob job) EXCLUDES(jobsLock_);
  void RunJobs() EXCLUDES(jobsLock_);  // the worker thread
  void RunJob(TJob job) noexcept;
  // After a load of the registry: while it has never loaded, the worker tries
  // again after a wait that doubles up to kRetryMax; once loaded, no more.
  void ScheduleLoadRetry() EXCLUDES(jobsLock_, registryLock_);
  // Ends the worker: joined when idle, else left to end with its call.
  void StopWorker() EXCLUDES(jobsLock_);

  // Constant after construction; registries keep a pointer to it.
  const TDBInfo db_;
  const TRCSettingsReader readRC_;
  TDBPool& pool_;          // used under lifecycle_ while not closed: it may be gone after the close
  TLCStatusBoard& board_;  // likewise
  const TMonitoringCounters counters_;  // likewise

  TJoinedRun<int> reloadRun_;
  TJoinedRun<void> reconnectRun_;
  TJoinedRun<void> rebuildRun_;

  // Serialises replacing the RC thread, publishing a registry and the close.
  // Held while an RC thread stops (bounded by its time-outs), never across a
  // database call.
  mutable Mutex lifecycle_;
  bool closed_ GUARDED_BY(lifecycle_) = false;
  TRCInfo rc_ GUARDED_BY(lifecycle_);
  std::unique_ptr<TRCThread> rcThread_ GUARDED_BY(lifecycle_);
  // Copies of what the two above say, for readers that must not wait while a
  // reconnect holds lifecycle_ (the readiness check on an I/O thread).
  std::atomic<bool> rcConfigured_{false};
  std::atomic<bool> rcThreadRunning_{false};
  std::atomic<std::uint64_t> rcThreadsStarted_{0};

  // The pointer only; the registry locks its own contents. Readers copy the
  // pointer, so a registry that Rebuild replaces lives on until the last
  // reader lets go of it.
  mutable Mutex registryLock_ ACQUIRED_AFTER(lifecycle_);
  std::shared_ptr<TLCRegistry> registry_ GUARDED_BY(registryLock_);

  Mutex jobsLock_;
  CondVar jobPosted_;
  std::deque<TJob> jobs_ GUARDED_BY(jobsLock_);
  bool stopping_ GUARDED_BY(jobsLock_) = false;
  bool busy_ GUARDED_BY(jobsLock_) = false;  // a job is running
  // When the worker loads the registry again by itself: set while it has never loaded.
  std::optional<std::chrono::steady_clock::time_point> retryAt_ GUARDED_BY(jobsLock_);
  std::chrono::steady_clock::duration retryWait_ GUARDED_BY(jobsLock_) = kRetryFirst;
  std::thread worker_;  // runs RunJobs; the owner's
};

int TMonitoring::TShared::Reload(const std::function<void(int)>& ended) {
  int count = 0;
  try {
    count = reloadRun_.Run(
        [this] {
          const auto registry = Registry();
          if (!registry) {
            Log().Folded(TLogLevel::Error,
                         "LC registry reload failed: the registry does not exist");
            throw std::runtime_error("The LC registry does not exist");
          }
          // Logged by the registry, with what it kept.
          std::exception_ptr failure;
          try {
            registry->LoadData();
          } catch (const TRegistryLoadError&) {
            failure = std::current_exception();
          }
          MutexLock lifecycle(lifecycle_);
          if (!closed_ && counters_.reloaded) counters_.reloaded(!failure);
          if (failure) std::rethrow_exception(failure);
          if (!closed_) board_.Reload(*registry);
          return registry->Count();
        },
        ended);
  } catch (...) {
    ScheduleLoadRetry();
    throw;
  }
  ScheduleLoadRetry();
  return count;
}

void TMonitoring::TShared::Reconnect(const std::function<void(int)>& ended) {
  reconnectRun_.Run(
      [this] {
        MutexLock lifecycle(lifecycle_);
        if (closed_) return;
        // Read and checked before anything stops: invalid settings leave the
        // running thread and the settings as they were.
        TRCInfo next;
        try {
          next = readRC_(rc_);
        } catch (const std::exception& e) {
          Log().Folded(TLogLevel::Error,
                       "monitoring: reconnect refused, monitoring goes on as before: ", e.what());
          throw;
        }
        StopRCThread();
        std::this_thread::sleep_for(kReconnectPause);
        rc_ = next;
        pool_.Clear();
        try {
          StartRCThread();
        } catch (const std::exception& e) {
          Log().Folded(TLogLevel::Error,
                       "monitoring: reconnect failed, the RC is not monitored: ", e.what());
          throw;
        }
      },
      ended);
}

void TMonitoring::TShared::Rebuild() {
  try {
    rebuildRun_.Run([this] {
      auto registry =
          std::make_shared<TLCRegistry>(&db_);  // loads from the database, outside every lock
      MutexLock lifecycle(lifecycle_);
      if (closed_) return;
      StopRCThread();
      // A restart that cannot read the database keeps the registry it had
      // rather than an empty one.
      const auto old = Registry();
      if (registry->Loaded() || !old || !old->Loaded()) Publish(std::move(registry));
      StartRCThread();
    });
  } catch (...) {
    ScheduleLoadRetry();
    throw;
  }
  ScheduleLoadRetry();
}

void TMonitoring::TShared::Close() {
  MutexLock lifecycle(lifecycle_);
  closed_ = true;
  StopRCThread();
  MutexLock lock(registryLock_);
  registry_.reset();
}

std::shared_ptr<TLCRegistry> TMonitoring::TShared::Registry() const {
  MutexLock lock(registryLock_);
  return registry_;
}

void TMonitoring::TShared::Publish(std::shared_ptr<TLCRegistry> registry) {
  board_.Reload(*registry);
  MutexLock lock(registryLock_);
  registry_ = std::move(registry);
}

void TMonitoring::TShared::StartRCThread() {
  const auto registry = Registry();
  if (!registry) return;
  rcConfigured_ = !rc_.Host.empty();
  board_.SetRCConfigured(!rc_.Host.empty(), *registry);
  if (rc_.Host.empty()) return;
  if (counters_.rc) counters_.rc->Restarted();
  rcThread_ = std::make_unique<TRCThread>(rc_, registry, &board_, counters_.rc);
  rcThreadRunning_ = true;
  ++rcThreadsStarted_;
}

void TMonitoring::TShared::StopRCThread() {
  if (!rcThread_) return;
  rcThreadRunning_ = false;
  rcThread_->Terminate();
  rcThread_->WaitFor();
  rcThread_.reset();
}

void TMonitoring::TShared::Post(TJob job) {
  {
    MutexLock lock(jobsLock_);
    if (stopping_ || std::find(jobs_.begin(), jobs_.end(), job) != jobs_.end()) return;
    jobs_.push_back(job);
  }
  jobPosted_.NotifyOne();
}

void TMonitoring::TShared::RunJobs() {
  MutexLock lock(jobsLock_);
  for (;;) {
    while (!stopping_ && jobs_.empty()) {
      if (!retryAt_) {
        jobPosted_.Wait(jobsLock_);
      } else if (std::chrono::steady_clock::now() < *retryAt_) {
        jobPosted_.WaitUntil(jobsLock_, *retryAt_);
      } else {
        retryAt_.reset();
        jobs_.push_back(TJob::Reload);  // the queue was empty: never twice
      }
    }
    if (stopping_) return;
    const TJob job = jobs_.front();
    jobs_.pop_front();
    busy_ = true;
    lock.Unlock();
    RunJob(job);
    lock.Lock();
    busy_ = false;
  }
}

void TMonitoring::TShared::ScheduleLoadRetry() {
  const auto registry = Registry();
  const bool loaded = !registry || registry->Loaded();
  std::chrono::steady_clock::duration wait{};
  {
    MutexLock lock(jobsLock_);
    if (loaded) {
      retryAt_.reset();
      retryWait_ = kRetryFirst;
      return;
    }
    if (retryAt_ || stopping_) return;  // one is due already
    wait = retryWait_;
    retryAt_ = std::chrono::steady_clock::now() + wait;
    retryWait_ = std::min(retryWait_ * 2, kRetryMax);
  }
  jobPosted_.NotifyOne();
  Log().Folded(TLogLevel::Warning, "LC registry: not loaded yet; trying again in ",
               std::chrono::duration_cast<std::chrono::seconds>(wait).count(), " s");
}

void TMonitoring::TShared::RunJob(TJob job) noexcept {
  try {
    switch (job) {
      case TJob::Reload:
        Reload({});
        break;
      case TJob::Reconnect:
        Reconnect({});
        break;
      case TJob::Rebuild:
        Rebuild();
        break;
    }
  } catch (const std::exception& e) {
    // A failed reload or reconnect has been logged where it failed.
    if (job == TJob::Rebuild) Log().Error("monitoring: ", e.what());
  } catch (...) {
    Log().Error("monitoring: unknown failure");
  }
}

void TMonitoring::TShared::StopWorker() {
  bool idle = false;
  {
    MutexLock lock(jobsLock_);
    stopping_ = true;
    idle = !busy_;
  }
  jobPosted_.NotifyAll();
  if (!worker_.joinable()) return;
  // A busy worker may be waiting on the database for up to its read time-out:
  // the close does not wait for it. It holds this state and ends by itself.
  if (idle)
    worker_.join();
  else
    worker_.detach();
}

TMonitoring::TMonitoring(const TDBInfo& db, const TRCInfo& rc, TRCSettingsReader readRC,
                         TDBPool& pool, TLCStatusBoard& board, TMonitoringCounters counters)
    : shared_(
          std::make_shared<TShared>(db, rc, std::move(readRC), pool, board, std::move(counters))) {
  try {
    shared_->worker_ = std::thread([shared = shared_] { shared->RunJobs(); });
  } catch (const std::system_error& e) {
    throw std::runtime_error(std::string("cannot start the monitoring worker thread: ") + e.what());
  }
}

TMonitoring::~TMonitoring() {
  shared_->StopWorker();
  shared_->Close();
}

void TMonitoring::Start() {
  auto registry = std::make_shared<TLCRegistry>(&shared_->db_);
  {
    MutexLock lifecycle(shared_->lifecycle_);
    shared_->Publish(std::move(registry));
    shared_->StartRCThread();
  }
  shared_->ScheduleLoadRetry();
}

int TMonitoring::Reload(const std::function<void(int callers)>& ended) {
  const auto shared = shared_;  // a call abandoned by the close keeps what it uses
  return shared->Reload(ended);
}

void TMonitoring::Reconnect(const std::function<void(int callers)>& ended) {
  const auto shared = shared_;
  shared->Reconnect(ended);
}

void TMonitoring::Rebuild() {
  const auto shared = shared_;
  shared->Rebuild();
}

void TMonitoring::PostReload() { shared_->Post(TShared::TJob::Reload); }
void TMonitoring::PostReconnect() { shared_->Post(TShared::TJob::Reconnect); }
void TMonitoring::PostRebuild() { shared_->Post(TShared::TJob::Rebuild); }

std::optional<int> TMonitoring::PlanInfoOf(int lcNo) const {
  const auto registry = shared_->Registry();
  if (!registry) return std::nullopt;
  return registry->PlanInfoOf(lcNo);
}

bool TMonitoring::RCThreadRunning() const { return shared_->rcThreadRunning_; }

std::uint64_t TMonitoring::TEST_RCThreadsStarted() const { return shared_->rcThreadsStarted_; }

bool TMonitoring::RCConfigured() const { return shared_->rcConfigured_; }

bool TMonitoring::RegistryLoaded() const {
  const auto registry = shared_->Registry();
  return registry && registry->Loaded();
}

int TMonitoring::LCCount() const {
  const auto registry = shared_->Registry();
  return registry ? registry->Count() : 0;
}

}  // namespace hvd
