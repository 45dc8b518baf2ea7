// The REST session table: every client session by name, with its own
// TServerMethods instance and the time of its last activity. A session ends
// when it has been idle for the session time-out, when TerminateAll ends them
// all, or to make room for a new one:
//   - a client address holds at most a share of the table (maxSessions /
//     kClientShare): at its share, its own next session ends one of its own,
//     so that one address cannot push out everybody else's;
//   - when the whole table is full, the oldest session that was never named
//     again goes first (requests without a session make one each), and only
//     when there is none the least recently active of those that came back,
//     so that sessionless traffic cannot push out a client's live session.
// Within a client's share the same order holds.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/intrusive/list.hpp>

#include "services/server_methods.h"
#include "services/service_host.h"
#include "support/metric_types.h"
#include "support/thread_safety.h"

namespace hvd {

struct TRestSessionLimits {
  std::chrono::milliseconds timeout{1'200'000};  // idle time after which a session ends
  std::size_t maxSessions = 10'000;  // a flood of new sessions pushes out the oldest, not memory
};

class TRestSessionTable {
 public:
  using TClock = std::chrono::steady_clock;

  // One client address holds at most maxSessions / kClientShare sessions (at least one).
  static constexpr std::size_t kClientShare = 10;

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
  ~TRestSessionTable();
  TRestSessionTable(const TRestSessionTable&) = delete;
  TRestSessionTable& operator=(const TRestSessionTable&) = delete;

  // A new session for `client` (its address, see ClientOf) with a fresh name
  // "%d.%d.%d" (three numbers from 0 to 999999 from the cryptographic
  // generator, unique among live sessions). Throws std::runtime_error when
  // the generator fails.
  TSession Create(std::string_view client) EXCLUDES(mutex_);

  // The live session called `name`, its activity marked now; nothing when no
  // live session has that name (never issued, expired or terminated).
  std::optional<TSession> Touch(std::string_view name) EXCLUDES(mutex_);

  // Ends every live session.
  void TerminateAll() EXCLUDES(mutex_);

  std::size_t Count() EXCLUDES(mutex_);
  // What the sessions' operations run on.
  TServiceHost& Host() const { return host_; }
  // Sessions ended to make room for a new one (not those that expired or
  // were terminated), since the table was made. Takes no lock.
  std::uint64_t Evicted() const { return evicted_.Value(); }

 private:
  using THook = boost::intrusive::list_member_hook<>;
  struct TClient;
  struct TEntry {
    std::string name;
    std::shared_ptr<TServerMethods> methods;
    TClock::time_point lastActivity;
    bool cameBack =
        false;  // named again after Create: in the came-back lists, else the one-shot ones
    TClient* client = nullptr;  // whose share it counts against
    THook tableHook;            // in oneShot_ or cameBack_
    THook clientHook;           // in its client's oneShot or cameBack
  };
  // Each least recently active first; a session moves from a one-shot list to
  // the came-back list of the same kind when it is named again.
  template <THook TEntry::*hook>
  using TList = boost::intrusive::list<TEntry, boost::intrusive::member_hook<TEntry, THook, hook>>;
  using TTableList = TList<&TEntry::tableHook>;
  using TClientList = TList<&TEntry::clientHook>;
  struct TClient {
    std::string address;
    TClientList oneShot, cameBack;
    std::size_t Count() const { return oneShot.size() + cameBack.size(); }
  };
  // Sessions ended under mutex_, freed once it is released.
  using TEnded = std::vector<std::unique_ptr<TEntry>>;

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

  // A fresh name, not yet checked against the live ones.
  std::string NewName() REQUIRES(mutex_);
  // Ends the sessions idle for longer than the time-out.
  void ExpireIdle(TClock::time_point now, TEnded& ended) REQUIRES(mutex_);
  // Takes `entry` out of its two lists.
  void Unlink(TEntry& entry) REQUIRES(mutex_);
  // Ends `entry`, moving it to `ended`.
  void End(TEntry& entry, TEnded& ended) REQUIRES(mutex_);
  // Ends `entry` to make room for a new session.
  void Evict(TEntry& entry, TEnded& ended) REQUIRES(mutex_);
  TSession Describe(const TEntry& entry) const;

  TServiceHost& host_;
  const TRestSessionLimits limits_;
  const std::size_t maxPerClient_;
  const std::function<TClock::time_point()> now_;

  // Held by request threads only for a lookup or an insertion, never during a
  // call. The lists link the entries that byName_ owns, so they are declared
  // after it (and go first).
  Mutex mutex_;
  // Keys view the entries' names.
  std::unordered_map<std::string_view, std::unique_ptr<TEntry>> byName_ GUARDED_BY(mutex_);
  // Keys view their addresses.
  std::unordered_map<std::string_view, std::unique_ptr<TClient>> clients_ GUARDED_BY(mutex_);
  TTableList oneShot_ GUARDED_BY(mutex_);
  TTableList cameBack_ GUARDED_BY(mutex_);
  TRandomNumbers random_ GUARDED_BY(mutex_);
  TMetricCounter evicted_;
};

}  // namespace hvd
