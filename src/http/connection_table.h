// The listener's open connections: how many there are, which of them wait
// idle for a request, whose they are, and the means to close one or all of
// them. A full table makes room for a new connection by closing the one that
// has idled longest (the front of a queue of the idle ones, so admission
// costs the same at any size); only when none is idle is the newcomer
// refused. Each client (ClientOf) holds at most its share of the
// connections, and of event streams: at its share its own longest-idle
// connection makes room, and when none of its own is idle its newcomer is
// refused. A refused newcomer may still take one of a few reserved places
// beyond the bound, where only the health and readiness probes are answered.
//
// Threads: the acceptor admits and closes idle ones when descriptors run out,
// connections say when they go idle and busy, name their client, become
// streams and remove themselves from their destructors (on any I/O thread),
// the owner sets the bound, closes all and waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/http_limits.h"
#include "support/thread_safety.h"

namespace hvd {

class THttpConnection;

class TConnectionTable {
 public:
  explicit TConnectionTable(std::size_t maxConnections) : max_(maxConnections) {}
  TConnectionTable(const TConnectionTable&) = delete;
  TConnectionTable& operator=(const TConnectionTable&) = delete;

  // Why a newcomer got no ordinary place.
  enum class TRefusal {
    None,
    ClientShare,  // its client holds its share, none of it idle
    Full,         // the table is full of busy connections
  };
  struct TAdmission {
    bool ordinary = false;  // an ordinary place; else a reserved one when `reserved`, else none
    bool reserved = false;
    TRefusal refusal = TRefusal::None;
    std::size_t bound = 0;  // the share or the bound that was full
  };

  // Adds `connection` of `client` (nothing: a trusted proxy's, counted once
  // its request names the client; see Recount). At the client's share, first
  // closes the client's longest-idle connection, and at the bound the
  // longest-idle one. When neither can make room, the connection takes a
  // reserved place if one is free (see THttpServerLimits::reservedPlaces),
  // else none: the caller drops it.
  TAdmission Admit(const std::shared_ptr<THttpConnection>& connection,
                   const std::optional<std::string>& client) EXCLUDES(mutex_);

  // Called by a connection as it ends.
  void Remove(const THttpConnection* connection) EXCLUDES(mutex_);

  // Called by a connection as it starts to wait for a request (idle), and as
  // one arrives (busy). A new connection is busy.
  void MarkIdle(const THttpConnection* connection) EXCLUDES(mutex_);
  void MarkBusy(const THttpConnection* connection) EXCLUDES(mutex_);

  // Called by a trusted proxy's busy connection whose request names
  // `client`: the connection counts against that client's share from now on
  // (at the share, the client's longest-idle connection makes room). False
  // when none of the client's is idle: the request is to be refused.
  bool Recount(const THttpConnection* connection, std::string client) EXCLUDES(mutex_);

  // Called by a connection that is to become an event stream: false when its
  // client holds its share of streams already.
  bool TakeStream(const THttpConnection* connection) EXCLUDES(mutex_);

  // Sets the bound, the clients' shares under it and the reserved places,
  // for the connections admitted from now on.
  void SetMax(std::size_t maxConnections, TClientShares shares = {}, std::size_t reservedPlaces = 0)
      EXCLUDES(mutex_);

  // Closes the `count` connections that have idled longest (fewer when fewer
  // are idle), to free their descriptors; returns how many.
  std::size_t CloseLongestIdle(std::size_t count) EXCLUDES(mutex_);

  // Closes every connection (each on its own strand) and returns at once.
  void CloseAll() EXCLUDES(mutex_);

  // Returns when every connection has ended.
  void WaitUntilEmpty() EXCLUDES(mutex_);

  // The clients' shares now (0: none).
  TClientShares Shares() const EXCLUDES(mutex_);

  // Connections counted against the bound (not those on reserved places).
  std::size_t Size() const EXCLUDES(mutex_);

  // Idle connections closed to make room (at the bound or at a client's
  // share), since the table was made.
  std::uint64_t EvictedAtBound() const EXCLUDES(mutex_);

  // Test only: connections waiting for a request now.
  std::size_t TEST_IdleCount() const EXCLUDES(mutex_);

 private:
  // Connections counted against the bound, in one list by state; a node
  // moves between the lists without allocating.
  using TQueue = std::list<const THttpConnection*>;
  struct TClient {
    std::string key;
    TQueue idle, busy;  // its connections, as idle_ and busy_ hold them
    std::size_t streams = 0;
    std::size_t reserved = 0;  // its connections on reserved places
    std::size_t entries = 0;   // entries that name it, evicted ones among them: it lives as long
    // Connections counted against its share.
    std::size_t Count() const { return idle.size() + busy.size(); }
  };
  struct TEntry {
    std::weak_ptr<THttpConnection> connection;
    TClient* client = nullptr;  // whose share it counts against; none: not known yet
    bool evicted = false;       // closed to make room: no longer counted against the bound
    bool reserved = false;      // on a reserved place: in none of the queues
    bool idle = false;          // its nodes are in the idle queues, else in the busy ones
    bool stream = false;
    TQueue::iterator node;        // in idle_ or busy_ (none once evicted or when reserved)
    TQueue::iterator clientNode;  // in its client's idle or busy (likewise)
  };
  using TVictims = std::vector<std::shared_ptr<THttpConnection>>;

  // Marks up to `count` longest-idle connections evicted, adds those still
  // alive to `victims` and returns how many it marked. The caller closes
  // (and lets go of) the victims after releasing mutex_.
  std::size_t EvictLongestIdle(std::size_t count, TVictims& victims) REQUIRES(mutex_);
  // The same for the longest-idle connection of `client`: false when none is idle.
  bool EvictClientsLongestIdle(TClient& client, TVictims& victims) REQUIRES(mutex_);
  // Marks the idle `entry` evicted and adds it to `victims` if still alive.
  void Evict(TEntry& entry, TVictims& victims) REQUIRES(mutex_);
  // Makes room for one more connection of `client` within its share: false
  // when none of its own is idle.
  bool RoomInShare(TClient& client, TVictims& victims) REQUIRES(mutex_);
  // The client with `key`, made when there is none.
  TClient& ClientNamed(const std::string& key) REQUIRES(mutex_);
  // Takes `client` out of the table when no entry names it.
  void ForgetIfEmpty(TClient& client) REQUIRES(mutex_);
  // Moves the connection's nodes to the back of the idle or busy queues,
  // unless it is evicted, reserved or not in the table.
  void Move(const THttpConnection* connection, bool idle) EXCLUDES(mutex_);
  // Closes the victims; called without mutex_.
  static void Close(const TVictims& victims);

  mutable Mutex mutex_;
  std::size_t max_ GUARDED_BY(mutex_);
  TClientShares shares_ GUARDED_BY(mutex_);  // 0: no share
  std::size_t reservedPlaces_ GUARDED_BY(mutex_) = 0;
  std::size_t reservedInUse_ GUARDED_BY(mutex_) = 0;
  CondVar emptied_;
  // Every connection alive, keyed by address so that a connection can remove
  // itself while it is being destroyed, when no shared pointer to it can be
  // made any more.
  std::unordered_map<const THttpConnection*, TEntry> connections_ GUARDED_BY(mutex_);
  TQueue idle_ GUARDED_BY(mutex_);  // in the order they went idle: the front has idled longest
  TQueue busy_ GUARDED_BY(mutex_);
  // The clients that hold a connection, keyed by their key (ClientOf).
  std::unordered_map<std::string, std::unique_ptr<TClient>> clients_ GUARDED_BY(mutex_);
  std::uint64_t evictedAtBound_ GUARDED_BY(mutex_) = 0;
};

}  // namespace hvd
