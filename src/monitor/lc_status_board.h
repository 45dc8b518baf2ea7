// TLCStatusBoard: the live status of every LC as the map shows it, the RC's
// reachability, and the events that tell a watcher what changed since: one
// `lc` event per update that changed the summary state or fault flags of some
// LC (listing those only), one `rc` event per change of the RC's state. The
// newest events are held, so that a watcher whose connection broke can catch
// up on what it missed. Each event is framed for the streams as it is made,
// once: a replay hands out the same frames as the publishing did.
//
// Threads: the RC thread calls PollDone; the main thread or an HTTP thread
// Reload and SetRCConfigured; any thread ForEach and Greeting. Locks:
// publishMutex_ orders the updates (held while an update makes its events and
// hands them to the sink, so that they reach it in the order of their
// numbers), mutex_ guards the state below it. Order: publishMutex_, mutex_,
// then the registry's own lock (taken to read the records); the sink is
// called with publishMutex_ alone held.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/lc_status.h"
#include "support/event_frame.h"
#include "support/thread_safety.h"

namespace hvd {

class TLCRegistry;

// One event of the stream: "rc", "lc" or "reset", with its JSON text.
struct TLCStatusEvent {
  std::uint64_t number = 0;  // 1, 2, ... in the order made; 0 for those made for one watcher
  std::string id;            // "<run>-<number>": what a watcher names to catch up
  std::string_view type;
  std::string data;
  TEventFramePtr frame{};  // the event as every stream writes it: made with the event
};
using TLCStatusEventPtr = std::shared_ptr<const TLCStatusEvent>;

// Where the board's events go as they are made (the HTTP listener's streams).
class TLCStatusSink {
 public:
  virtual ~TLCStatusSink() = default;
  // Called on the updating thread, in the order of the events' numbers; must
  // not call back into the board.
  virtual void Publish(const TLCStatusEventPtr& event) = 0;
};

class TLCStatusBoard {
 public:
  using TTime = TLCStatus::TTime;
  // Events held for watchers that come back: the newest this many, and no
  // more than kHeldBytes of their data (an event of a whole city is some
  // 300 KB; its frame, held with it, is as large again).
  static constexpr std::size_t kHeldEvents = 256;
  static constexpr std::size_t kHeldBytes = 4 * 1024 * 1024;

  // `maxHeldBytes`: the bound on the held events' data (the newest is always held).
  explicit TLCStatusBoard(std::size_t maxHeldBytes = kHeldBytes);
  TLCStatusBoard(const TLCStatusBoard&) = delete;
  TLCStatusBoard& operator=(const TLCStatusBoard&) = delete;

  // The sink for the events from now on (nullptr: none). Returns once a call
  // of the previous sink in progress has ended.
  void SetSink(TLCStatusSink* sink) EXCLUDES(publishMutex_);

  // After the registry was (re)loaded: the LCs it holds now. An LC that was
  // shown before and has not been reached by a snapshot since the reload
  // keeps its live status (a reload clears the records' status until the
  // next poll; that is no change of the controller's).
  void Reload(const TLCRegistry& registry) EXCLUDES(publishMutex_, mutex_);

  // Whether an RC is configured to be polled; without one every LC is
  // not-monitored. On a change the RC's reachability starts again unknown and
  // the LCs are taken afresh from `registry`; otherwise nothing happens.
  void SetRCConfigured(bool configured, const TLCRegistry& registry)
      EXCLUDES(publishMutex_, mutex_);

  // The RC thread after each poll: `applied` when a snapshot was applied to
  // `registry` (the RC is reachable), false when the poll failed.
  void PollDone(bool applied, const TLCRegistry& registry) EXCLUDES(publishMutex_, mutex_);

  // Every LC's status, by LC number, under the board's lock (keep `visit` short).
  void ForEach(const std::function<void(const TLCStatus&)>& visit) const EXCLUDES(mutex_);

  // What a new stream starts with, always an `rc` event of the RC's state now:
  //  - for a new watcher (no `lastEventId`), under the newest event's id;
  //  - for a watcher that names the id of the last event it got, under that
  //    id, then the held events after it, oldest first, when all of them are
  //    still held and their frames, with the `rc` event's, take no more than
  //    `maxBytes` (what its stream may queue; the `rc` event alone always fits);
  //  - else (an id not of this board's, events no longer held, a replay
  //    beyond `maxBytes`) without an id, then a `reset` event under the
  //    newest id: the watcher reads the whole status again.
  // So a watcher that keeps the id of the last event it read, wherever its
  // stream breaks, has missed nothing up to it. `newest` is the number of the
  // newest event covered: a stream drops the published events up to it.
  struct TGreeting {
    std::vector<TLCStatusEventPtr> events;
    std::uint64_t newest = 0;
  };
  TGreeting Greeting(std::string_view lastEventId,
                     std::size_t maxBytes = std::numeric_limits<std::size_t>::max()) const
      EXCLUDES(mutex_);

 private:
  struct TRCState {
    bool configured = false;
    std::optional<bool> reachable;  // unknown until the first poll has ended
    TTime since{};
  };
  enum class TKeep { Nothing, LiveStatusUntilPolled };

  // Takes the registry's LCs into statuses_ and returns the `lc` event of
  // those that changed, or nothing.
  TLCStatusEventPtr TakeStatuses(const TLCRegistry& registry, TKeep keep, TTime now)
      REQUIRES(mutex_);
  // The data of an `rc` event: rc_ as it is now.
  std::string RCData() const REQUIRES(mutex_);
  // Numbers, frames and holds a new event.
  TLCStatusEventPtr Hold(std::string_view type, std::string data) REQUIRES(mutex_);
  std::string IdOf(std::uint64_t number) const;
  // Hands `events` to the sink in order, without mutex_.
  void Publish(const std::vector<TLCStatusEventPtr>& events) REQUIRES(publishMutex_)
      EXCLUDES(mutex_);

  const std::size_t maxHeldBytes_;
  const std::string run_;  // tells this board's event ids from those of an earlier run

  Mutex publishMutex_ ACQUIRED_BEFORE(mutex_);
  TLCStatusSink* sink_ GUARDED_BY(publishMutex_) = nullptr;

  mutable Mutex mutex_;
  std::map<int, TLCStatus> statuses_ GUARDED_BY(mutex_);
  TRCState rc_ GUARDED_BY(mutex_);
  std::uint64_t newest_ GUARDED_BY(mutex_) = 0;            // the last event's number
  std::deque<TLCStatusEventPtr> held_ GUARDED_BY(mutex_);  // the newest events, oldest first
  std::size_t heldBytes_ GUARDED_BY(mutex_) = 0;           // their data's size
};

}  // namespace hvd
