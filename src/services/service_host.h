// What the service operations need from the application that owns them: the
// database settings and connection pool, the live plan of a local controller, and the two control
// calls. The application implements it; tests may supply their own.
#pragma once

#include <optional>

#include "database/db_info.h"
#include "database/db_pool.h"
#include "services/answer_size_hints.h"
#include "services/shared_answers.h"

namespace hvd {

class TServiceHost {
 public:
  virtual ~TServiceHost() = default;

  // The database settings; read-only once configuration is done.
  virtual const TDBInfo& DB() const = 0;

  // Where the operations take their database connections; safe on any thread.
  virtual TDBPool& DBPool() = 0;

  // planInfo of LC `lcNo` as the RC thread last wrote it, or nothing when the
  // registry does not know the LC (or does not exist). Safe on any thread.
  virtual std::optional<int> LCPlanInfo(int lcNo) = 0;

  // Reloads the LC registry from the database and returns its Count afterwards;
  // throws with the failure's text when the reload failed (the registry then
  // keeps what it had). A call that arrives while another is running may join
  // it and return its outcome, rather than queue a second reload behind it.
  virtual int ReloadLCInfo() = 0;

  // Re-reads the RC settings and replaces the RC monitoring thread; returns
  // when the new thread exists (or none is to run). Joins a call in progress
  // as ReloadLCInfo may.
  virtual void Reconnect() = 0;

  // The box operations' last answer sizes, shared by every call.
  TAnswerSizeHints& AnswerSizes() { return answerSizes_; }
  // Identical box calls in flight, answered by one query.
  TSharedAnswers& SharedAnswers() { return sharedAnswers_; }
  const TSharedAnswers& SharedAnswers() const { return sharedAnswers_; }

 private:
  TAnswerSizeHints answerSizes_;
  TSharedAnswers sharedAnswers_;
};

}  // namespace hvd
