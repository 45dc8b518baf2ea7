// The REST session table: every client session by name, with its own
// TServerMethods instance and the time of its last activity. A session ends
// when it has been idle for the session time-out, when TerminateAll ends them
// all, or when the table is full: then the oldest session that was never named
// again goes first (requests without a session make one each), and only when
// there is none the least recently active of those that came back, so that
// sessionless traffic cannot push out a client's live session.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "services/server_methods.h"
#include "services/service_host.h"

namespace hvd {

struct TRestSessionLimits {
  std::chrono::milliseconds timeout{1'200'000};  // idle time after which a session ends
  std::size_t maxSessions = 10'000;  // a flood of new sessions pushes out the oldest, not memory
};

class TRestSessionTable {
 public:
  using TClock = std::chrono::steady_clock;

  // What a request gets from its session. `methods` stays valid for the whole
  // call even if the session ends meanwhile.
  struct TSession {
    std::string name;
    std::shared_ptr<TServerMethods> methods;
    std::chrono::milliseconds expiresIn;  // time left until the session ends
  };

  // `now` is the clock (tests drive their own).
  explicit TRestSessionTable(TServiceHost& host, TRestSessionLimits limits = {},
                             std::function<TClock::time_point()> now = &TClock::now);
  TRestSessionTable(const TRestSessionTable&) = delete;
  TRestSessionTable& operator=(const TRestSessionTable&) = delete;

  // A new session with a fresh name "%d.%d.%d" (three numbers from 0 to
  // 999999 from the cryptographic generator, unique among live sessions).
  // Throws std::runtime_error when the generator fails.
  TSession Create();

  // The live session called `name`, its activity marked now; nothing when no
  // live session has that name (never issued, expired or terminated).
  std::optional<TSession> Touch(std::string_view name);

  // Ends every live session.
  void TerminateAll();

  std::size_t Count();

 private:
  struct TEntry {
    std::string name;
    std::shared_ptr<TServerMethods> methods;
    TClock::time_point lastActivity;
    bool cameBack = false;  // named again after Create: in cameBack_, else in oneShot_
  };
  using TActivityList = std::list<TEntry>;

  // Numbers from the cryptographic generator, drawn a page at a time: each
  // draw costs the generator's own checks (a system call among them), and
  // every request that names no session makes a name.
  class TRandomNumbers {
   public:
    // Throws std::runtime_error when the generator fails.
    std::uint32_t Next();

   private:
    std::array<std::uint32_t, 1024> values_{};
    std::size_t next_ = values_.size();  // values_ from here on are unused
  };

  // A fresh name, not yet checked against the live ones. Caller holds mutex_.
  std::string NewName();
  // Ends the sessions idle for longer than the time-out. Caller holds mutex_,
  // and frees `ended` (where the entries go) once it has released it.
  void ExpireIdle(TClock::time_point now, TActivityList& ended);
  // Ends the first session of `list`, as ExpireIdle does.
  void EndFirst(TActivityList& list, TActivityList& ended);
  TSession Describe(const TEntry& entry) const;

  TServiceHost& host_;
  const TRestSessionLimits limits_;
  const std::function<TClock::time_point()> now_;

  // Guards everything below; held by request threads only for a lookup or an
  // insertion, never during a call.
  std::mutex mutex_;
  // Each least recently active first; a session moves from the first to the
  // second list when it is named again (splice: its iterator stays valid).
  TActivityList oneShot_;
  TActivityList cameBack_;
  std::unordered_map<std::string_view, TActivityList::iterator> byName_;  // keys view the entries' names
  TRandomNumbers random_;
};

}  // namespace hvd
