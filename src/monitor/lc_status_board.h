// TLCStatusBoard: the live status of every LC as the map shows it, the RC's
// reachability, and the events that tell a watcher what changed since: one
// `lc` event per update that changed the summary state or fault flags of some
// LC (listing those only), one `rc` event per change of the RC's state. The
// newest events are held, so that a watcher whose connection broke can catch
// up on what it missed. Each event is framed for the streams as it is made,
// once: a replay hands out the same frames as the publishing did.
//
// Beside them, two standing states that every stream is greeted with whole
// and told of whole at each change, in events outside the numbering (no id:
// a watcher's place in the numbered events stays where it was): `ack`, the
// operators' acknowledgements of alarms (TAlarmAcks; one ends with its
// alarm), and `db`, whether the database answers as the readiness check sees it.
//
// Threads: the RC thread calls PollDone; the main thread or an HTTP thread
// Reload and SetRCConfigured; HTTP threads Acknowledge; the database probe's
// thread SetDatabaseState; any thread ForEach and Greeting. Locks:
// publishMutex_ orders the updates (held while an update makes its events and
// hands them to the sink, so that they reach it in the order they were made,
// and while the acknowledgements are kept), mutex_ guards the state below it.
// Order: publishMutex_, mutex_, then the registry's own lock (taken to read
// the records); the sink and the keeper of the acknowledgements are called
// with publishMutex_ alone held.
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

#include "monitor/alarm_acks.h"
#include "monitor/lc_status.h"
#include "support/event_frame.h"
#include "support/thread_safety.h"

namespace hvd {

class TLCRegistry;

// One event of the stream: "rc", "lc", "reset", "ack" or "db", with its JSON text.
struct TLCStatusEvent {
  // 1, 2, ... in the order made; 0 outside the numbering (made for one
  // watcher, or a standing state's)
  std::uint64_t number = 0;
  std::string id;  // "<run>-<number>": what a watcher names to catch up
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

  // Acknowledgements kept from an earlier run, and where their text goes at
  // each change from now on (TAlarmAcks::FileText; `keep` must not call back
  // into the board). Called at start, before the first update.
  void KeepAcks(TAlarmAcks restored, std::function<void(const std::string& fileText)> keep)
      EXCLUDES(publishMutex_, mutex_);

  enum class TAckOutcome { Acknowledged, UnknownLC, NotActive };
  struct TAckAnswer {
    TAckOutcome outcome;
    TTime at{};  // when acknowledged: now, or earlier by another operator
  };
  // An operator acknowledges the alarm `kind` (IsAlarmKind) of `lcNo` at
  // `now`: an LC the board does not hold, or an alarm it does not have now,
  // is refused; one acknowledged before keeps its first time.
  TAckAnswer Acknowledge(int lcNo, const std::string& kind, TTime now)
      EXCLUDES(publishMutex_, mutex_);

  // Whether the database answers, and if not why (no database name, address
  // or message of its own: see the readiness check); a `db` event when that
  // changed.
  void SetDatabaseState(bool answering, std::string_view reason) EXCLUDES(publishMutex_, mutex_);

  // Every LC's status, by LC number, under the board's lock (keep `visit` short).
  void ForEach(const std::function<void(const TLCStatus&)>& visit) const EXCLUDES(mutex_);

  // What a new stream starts with, always an `rc` event of the RC's state now
  // followed by the standing states (`ack` once there has been one, `db`
  // once known):
  //  - for a new watcher (no `lastEventId`), under the newest event's id;
  //  - for a watcher that names the id of the last event it got, under that
  //    id, then the held events after it, oldest first, when all of them are
  //    still held and their frames, with the greeting's own, take no more than
  //    `maxBytes` (what its stream may queue; the greeting alone always fits);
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
  struct TDatabaseState {
    bool answering = false;
    std::string reason;
    TTime since{};
  };
  // What one update hands on once mutex_ is let go: its events, and the
  // acknowledgements' file text when they changed.
  struct TUpdate {
    std::vector<TLCStatusEventPtr> events;
    std::optional<std::string> acksFile;
  };
  struct TRCState {
    bool configured = false;
    std::optional<bool> reachable;  // unknown until the first poll has ended
    TTime since{};
  };
  enum class TKeep { Nothing, LiveStatusUntilPolled };

  // Takes the registry's LCs into statuses_; adds to `update` the `lc` event
  // of those that changed, and what the end of their acknowledgements makes.
  void TakeStatuses(const TLCRegistry& registry, TKeep keep, TTime now, TUpdate& update)
      REQUIRES(mutex_);
  // The `ack` event and the file text of acks_ as they are now, into `update`.
  void AcksChanged(TUpdate& update) REQUIRES(mutex_);
  // The data of an `rc` event: rc_ as it is now.
  std::string RCData() const REQUIRES(mutex_);
  // The standing states' events, for one watcher or for all.
  void AddStandingStates(std::vector<TLCStatusEventPtr>& events) const REQUIRES(mutex_);
  TLCStatusEventPtr DatabaseEvent() const REQUIRES(mutex_);
  // Numbers, frames and holds a new event.
  TLCStatusEventPtr Hold(std::string_view type, std::string data) REQUIRES(mutex_);
  std::string IdOf(std::uint64_t number) const;
  // Keeps the acknowledgements when they changed and hands the events to
  // the sink in order, without mutex_.
  void Finish(const TUpdate& update) REQUIRES(publishMutex_) EXCLUDES(mutex_);

  const std::size_t maxHeldBytes_;
  const std::string run_;  // tells this board's event ids from those of an earlier run

  Mutex publishMutex_ ACQUIRED_BEFORE(mutex_);
  TLCStatusSink* sink_ GUARDED_BY(publishMutex_) = nullptr;
  std::function<void(const std::string&)> keepAcks_ GUARDED_BY(publishMutex_);

  mutable Mutex mutex_;
  std::map<int, TLCStatus> statuses_ GUARDED_BY(mutex_);
  TRCState rc_ GUARDED_BY(mutex_);
  TAlarmAcks acks_ GUARDED_BY(mutex_);
  // acks_ has been other than empty: greetings carry it from then on (a
  // watcher starts with none, but one that comes back may hold some that ended).
  bool acksShared_ GUARDED_BY(mutex_) = false;
  std::optional<TDatabaseState> database_ GUARDED_BY(mutex_);  // unknown until first set
  std::uint64_t newest_ GUARDED_BY(mutex_) = 0;                // the last event's number
  std::deque<TLCStatusEventPtr> held_ GUARDED_BY(mutex_);      // the newest events, oldest first
  std::size_t heldBytes_ GUARDED_BY(mutex_) = 0;               // their data's size
};

}  // namespace hvd
