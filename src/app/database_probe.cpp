#include "app/database_probe.h"

#include <memory>

#include "database/database.h"
#include "support/log.h"

namespace hvd {

namespace {

// A caller's wish for a fresh check is granted at most this often.
constexpr auto kCheckedAtMostEvery = std::chrono::seconds(1);

}  // namespace

std::string_view TDatabaseProbe::CheckQuery(TDBType type) {
  return type == TDBType::dtMariaDB ? "SELECT 1" : "SELECT 1 FROM DUAL";
}

TDatabaseProbe::TDatabaseProbe(const TDBInfo& db, std::chrono::seconds maxAge)
    : params_(ConnectParams(db)),
      query_(CheckQuery(db.DBType)),
      maxAge_(std::max(maxAge, std::chrono::seconds(1))) {
  params_.queryTimeoutSeconds = static_cast<int>(maxAge_.count());
}

TDatabaseProbe::~TDatabaseProbe() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake_.NotifyAll();
  if (thread_.joinable()) thread_.join();
}

void TDatabaseProbe::Start() {
  Check();
  thread_ = std::thread([this] { Run(); });
}

std::optional<std::string> TDatabaseProbe::NotAnswering() {
  const auto now = TClock::now();
  MutexLock lock(mutex_);
  if (!checking_ && (!checkStarted_ || now - *checkStarted_ >= kCheckedAtMostEvery)) {
    wanted_ = true;
    wake_.NotifyAll();
  }
  if (lastFailure_) return "the last check failed: " + *lastFailure_;
  if (!lastAnswer_) return std::string("not checked yet");
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *lastAnswer_);
  if (age > maxAge_) return "no answer for " + std::to_string(age.count()) + " s";
  return std::nullopt;
}

void TDatabaseProbe::Run() {
  const auto every = std::chrono::duration_cast<TClock::duration>(maxAge_) / 2;
  MutexLock lock(mutex_);
  while (!stopping_) {
    const auto due = checkStarted_.value_or(TClock::now()) + every;
    if (!wanted_ && TClock::now() < due) {
      wake_.WaitUntil(mutex_, due);
      continue;
    }
    wanted_ = false;
    lock.Unlock();
    Check();
    lock.Lock();
  }
}

void TDatabaseProbe::Check() {
  {
    MutexLock lock(mutex_);
    checkStarted_ = TClock::now();
    checking_ = true;
  }
  std::optional<std::string> failure;
  try {
    if (!connection_)
      connection_ = std::make_unique<TDBConnection>(params_);
    TDBQuery query(*connection_);
    query.SetSQL(query_);
    query.Open();
  } catch (const TDatabaseError& e) {
    // The client's message may name the host or the database: only its code is shown.
    failure = "database error " + std::to_string(e.code());
  } catch (const std::exception& e) {
    failure = "unexpected failure";
    Log().Folded(TLogLevel::Error, "database check: ", e.what());
  }
  if (failure) connection_.reset();  // the next check logs in afresh
  MutexLock lock(mutex_);
  checking_ = false;
  lastFailure_ = failure;
  if (!failure) lastAnswer_ = TClock::now();
}

}  // namespace hvd
