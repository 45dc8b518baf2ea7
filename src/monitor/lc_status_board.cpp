/*
 * Keeps each LC's map status, numbers and holds the events that report changes to it, and greets
 * new or returning streams. Every update takes publishMutex_, builds a TUpdate under mutex_, and
 * then calls Finish once mutex_ is let go. Under mutex_, TakeStatuses produces `lc` events, Hold
 * numbers `rc` events, and AcksChanged and DatabaseEvent produce the standing states. Finish hands
 * the acknowledgements' text to the keeper and the events to the sink. Held events form a gap-free
 * run of numbers that Greeting replays from. Ids carry the run prefix, so an id from another run
 * fails NumberOf and earns a reset.
 */
#include "monitor/lc_status_board.h"

#include <charconv>
#include <cstdio>
#include <random>
#include <utility>

#include "monitor/lc_info.h"
#include "monitor/lc_registry.h"
#include "support/json_writer.h"
#include "support/utc_time.h"

namespace hvd {
namespace {

// A run's ids start with 8 random hexadecimal digits: a watcher that comes
// back to a restarted server names an id that is not this run's.
std::string RunName() {
  // `%08x` always gives eight digits, and text[9] leaves room for the terminator.
  std::random_device random;
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(random()));
  return text;
}

std::string UtcText(TLCStatus::TTime time) {
  std::string text;
  AppendUtcTime(text, time);
  return text;
}

// The number of an id "<run>-<number>" of `run`, or nothing.
std::optional<std::uint64_t> NumberOf(std::string_view id, std::string_view run) {
  // At least one character must follow "<run>-". With run "1a2b3c4d", the id "1a2b3c4d-17" gives
  // 17, while "1a2b3c4d-", "1a2b3c4d-17x" or an id under another run give none.
  if (id.size() <= run.size() + 1 || id.substr(0, run.size()) != run || id[run.size()] != '-')
    return std::nullopt;
  id.remove_prefix(run.size() + 1);
  std::uint64_t number = 0;
  const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), number);
  if (ec != std::errc{} || end != id.data() + id.size()) return std::nullopt;
  return number;
}

// An event outside the numbering, made for one watcher.
TLCStatusEventPtr MadeForOne(std::string id, std::string_view type, std::string data) {
  auto event = std::make_shared<TLCStatusEvent>();
  event->id = std::move(id);
  event->type = type;
  event->data = std::move(data);
  // Number 0 means the event is never held and never advances newest_, so it does not disturb the
  // watchers' numbering.
  event->frame = MakeEventFrame(0, event->id, event->type, event->data);
  return event;
}

}  // namespace

TLCStatusBoard::TLCStatusBoard(std::size_t maxHeldBytes)
    : maxHeldBytes_(maxHeldBytes), run_(RunName()) {
  // The first `rc` event, even one sent before any poll, then carries the board's start as its
  // time.
  rc_.since = std::chrono::system_clock::now();
}

void TLCStatusBoard::SetSink(TLCStatusSink* sink) {
  // Because Finish runs under publishMutex_, taking it here waits out a publish to the old sink
  // that is in progress.
  MutexLock publish(publishMutex_);
  sink_ = sink;
}

void TLCStatusBoard::Reload(const TLCRegistry& registry) {
  MutexLock publish(publishMutex_);
  TUpdate update;
  {
    MutexLock lock(mutex_);
    // Reload makes no `rc` event; it only keeps the live status of LCs whose records the reload
    // cleared.
    TakeStatuses(registry, TKeep::LiveStatusUntilPolled, std::chrono::system_clock::now(), update);
  }
  Finish(update);
}

void TLCStatusBoard::SetRCConfigured(bool configured, const TLCRegistry& registry) {
  MutexLock publish(publishMutex_);
  TUpdate update;
  {
    MutexLock lock(mutex_);
    if (configured == rc_.configured) return;
    const auto now = std::chrono::system_clock::now();
    // Reachability starts again unknown. The `rc` event is held before TakeStatuses' `lc` event,
    // so a watcher learns of the RC change first.
    rc_ = TRCState{configured, std::nullopt, now};
    update.events.push_back(Hold("rc", RCData()));
    TakeStatuses(registry, TKeep::Nothing, now, update);
  }
  Finish(update);
}

void TLCStatusBoard::PollDone(bool applied, const TLCRegistry& registry) {
  MutexLock publish(publishMutex_);
  TUpdate update;
  {
    MutexLock lock(mutex_);
    const auto now = std::chrono::system_clock::now();
    // The first poll always reports, because an unknown reachability differs from either result.
    if (rc_.reachable != applied) {
      rc_.reachable = applied;
      rc_.since = now;
      update.events.push_back(Hold("rc", RCData()));
    }
    // A failed poll leaves every LC's status as it was; the registry is not read.
    if (applied) TakeStatuses(registry, TKeep::Nothing, now, update);
  }
  Finish(update);
}

void TLCStatusBoard::KeepAcks(TAlarmAcks restored,
                              std::function<void(const std::string& fileText)> keep) {
  MutexLock publish(publishMutex_);
  keepAcks_ = std::move(keep);
  // keepAcks_ is set under publishMutex_ and acks_ under mutex_. Restored acknowledgements that
  // are not empty make greetings carry them at once.
  MutexLock lock(mutex_);
  acks_ = std::move(restored);
  acksShared_ = !acks_.Empty();
}

TLCStatusBoard::TAckAnswer TLCStatusBoard::Acknowledge(int lcNo, const std::string& kind,
                                                       TTime now) {
  MutexLock publish(publishMutex_);
  TUpdate update;
  TAckAnswer answer{TAckOutcome::Acknowledged, now};
  {
    MutexLock lock(mutex_);
    const auto status = statuses_.find(lcNo);
    // Refusals return before Finish, so they make no event and no file write.
    if (status == statuses_.end()) return {TAckOutcome::UnknownLC};
    // Only a result equal to true counts as an active alarm.
    if (HasAlarm(status->second, kind) != true) return {TAckOutcome::NotActive};
    // A repeat acknowledgement answers with the first time and changes nothing.
    if (const auto earlier = acks_.Find(lcNo, kind)) return {TAckOutcome::Acknowledged, *earlier};
    acks_.Add(lcNo, kind, now);
    AcksChanged(update);
  }
  Finish(update);
  return answer;
}

void TLCStatusBoard::SetDatabaseState(bool answering, std::string_view reason) {
  MutexLock publish(publishMutex_);
  TUpdate update;
  {
    MutexLock lock(mutex_);
    if (database_ && database_->answering == answering && database_->reason == reason) return;
    // Only a flip of `answering` restarts `since`. A changed reason alone still makes a `db` event
    // but keeps the earlier time.
    const bool changed = !database_ || database_->answering != answering;
    const TTime since = changed ? std::chrono::system_clock::now() : database_->since;
    database_ = TDatabaseState{answering, std::string(reason), since};
    update.events.push_back(DatabaseEvent());
  }
  Finish(update);
}

void TLCStatusBoard::ForEach(const std::function<void(const TLCStatus&)>& visit) const {
  MutexLock lock(mutex_);
  for (const auto& [lcNo, status] : statuses_) visit(status);
}

TLCStatusBoard::TGreeting TLCStatusBoard::Greeting(std::string_view lastEventId,
                                                   std::size_t maxBytes) const {
  MutexLock lock(mutex_);
  TGreeting greeting;
  greeting.newest = newest_;
  const std::string rc = RCData();
  // A new watcher gets the newest id, so its stream drops the published events up to newest_.
  if (lastEventId.empty()) {
    greeting.events.push_back(MadeForOne(IdOf(newest_), "rc", rc));
    AddStandingStates(greeting.events);
    return greeting;
  }
  // Held events are numbered without a gap, the oldest first.
  const auto last = NumberOf(lastEventId, run_);
  // With nothing held, oldestHeld is newest_ + 1, so only a last id equal to newest_ passes, and
  // it replays nothing.
  const std::uint64_t oldestHeld = held_.empty() ? newest_ + 1 : held_.front()->number;
  // With held events 5..9, a last of 4 through 9 is accepted, since the watcher has missed nothing
  // unheld; a last of 3 misses event 4 and fails. For a last of 6, `missed` starts at index 6 + 1
  // - 5 = 2, which is event 7.
  if (last && *last <= newest_ && *last + 1 >= oldestHeld) {
    // Under the id the watcher named: a stream broken before the replay is
    // read leaves it where it was, not at the newest.
    std::vector<TLCStatusEventPtr> hello{MadeForOne(IdOf(*last), "rc", rc)};
    AddStandingStates(hello);
    const auto missed = held_.begin() + static_cast<std::ptrdiff_t>(*last + 1 - oldestHeld);
    std::size_t bytes = 0;
    for (const auto& event : hello) bytes += event->frame->text.size();
    for (auto event = missed; event != held_.end(); ++event) bytes += (*event)->frame->text.size();
    // With nothing to replay, the greeting is used whatever `maxBytes` is.
    if (bytes <= maxBytes || missed == held_.end()) {
      greeting.events = std::move(hello);
      greeting.events.insert(greeting.events.end(), missed, held_.end());
      return greeting;
    }
  }
  // The id moves on with the reset alone: a stream broken between the two
  // leaves the watcher with an id that earns it a reset again.
  greeting.events.push_back(MadeForOne("", "rc", rc));
  AddStandingStates(greeting.events);
  greeting.events.push_back(MadeForOne(IdOf(newest_), "reset", "{}"));
  return greeting;
}

void TLCStatusBoard::TakeStatuses(const TLCRegistry& registry, TKeep keep, TTime now,
                                  TUpdate& update) {
  std::map<int, TLCStatus> next;
  std::vector<const TLCStatus*> changed;
  // The lambda reads statuses_ while the registry holds its own lock inside ForEach, which is why
  // mutex_ must be taken before the registry's lock.
  registry.ForEach([&](const TLCInfo& info) REQUIRES(mutex_) {
    TLCStatus status = StatusOf(info, rc_.configured);
    const auto old = statuses_.find(status.lcNo);
    if (old != statuses_.end()) {
      const TLCStatus& before = old->second;
      // The old live status is kept only on a reload, only for an LC not reached since it, and
      // only while an RC is configured; otherwise the fresh record wins.
      if (keep == TKeep::LiveStatusUntilPolled && !info.monitored && rc_.configured) {
        status.monitored = before.monitored;
        status.summary = before.summary;
        status.faults = before.faults;
        status.live = before.live;
      }
      // `since` keeps running while the summary stays the same, even if the fault flags within it
      // change.
      status.since = status.summary == before.summary ? before.since : now;
    } else {
      status.since = now;
    }
    // Changes to live values alone (mode, plan, steps) make no `lc` event; only the summary or the
    // fault flags count.
    const bool isNew = old == statuses_.end() || !status.SameAlarm(old->second);
    // The pointers stay valid after the swap below, because std::map::swap moves the nodes
    // themselves. An LC missing from the registry simply drops out, with no event.
    const auto placed = next.insert_or_assign(status.lcNo, std::move(status)).first;
    if (isNew) changed.push_back(&placed->second);
  });
  statuses_.swap(next);
  if (changed.empty()) return;

  TJsonWriter json;
  json.StartObject();
  json.Member("type", "FeatureCollection");
  json.Member("at", UtcText(now));
  json.Name("features");
  json.StartArray();
  for (const TLCStatus* status : changed) WriteLCFeature(json, *status);
  json.EndArray();
  json.EndObject();
  update.events.push_back(Hold("lc", json.Take()));
  // After the `lc` event: a map hears of the cleared alarm, then of its acknowledgement's end.
  bool acksEnded = false;
  // The call comes before `||`, so EndCleared runs for every changed LC even after one has already
  // returned true.
  for (const TLCStatus* status : changed) acksEnded = acks_.EndCleared(*status) || acksEnded;
  if (acksEnded) AcksChanged(update);
}

void TLCStatusBoard::AcksChanged(TUpdate& update) {
  // Once set, acksShared_ stays true, so greetings carry `ack` from then on.
  acksShared_ = true;
  update.events.push_back(MadeForOne("", "ack", acks_.EventData()));
  // The file text is taken under mutex_ but written by Finish after the lock is let go.
  update.acksFile = acks_.FileText();
}

std::string TLCStatusBoard::RCData() const {
  TJsonWriter json;
  json.StartObject();
  json.Name("configured");
  json.Boolean(rc_.configured);
  json.Name("reachable");
  // `reachable` is null until the first poll after start or after an RC configuration change.
  if (rc_.reachable) {
    json.Boolean(*rc_.reachable);
  } else {
    json.Null();
  }
  json.Member("since", UtcText(rc_.since));
  json.EndObject();
  return json.Take();
}

void TLCStatusBoard::AddStandingStates(std::vector<TLCStatusEventPtr>& events) const {
  // `ack` appears only once the acknowledgements have been shared, and `db` only once the database
  // state is known.
  if (acksShared_) events.push_back(MadeForOne("", "ack", acks_.EventData()));
  if (database_) events.push_back(DatabaseEvent());
}

TLCStatusEventPtr TLCStatusBoard::DatabaseEvent() const {
  TJsonWriter json(TJsonForm::Bare, 256);
  json.StartObject();
  json.Name("answering");
  json.Boolean(database_->answering);
  json.Name("reason");
  // `reason` is null while the database answers, whatever reason was last given.
  if (database_->answering) {
    json.Null();
  } else {
    json.String(database_->reason);
  }
  json.Member("since", UtcText(database_->since));
  json.EndObject();
  return MadeForOne("", "db", json.Take());
}

TLCStatusEventPtr TLCStatusBoard::Hold(std::string_view type, std::string data) {
  auto event = std::make_shared<TLCStatusEvent>();
  // newest_ starts at 0 and is incremented first, so held numbers begin at 1 and have no gaps.
  event->number = ++newest_;
  event->id = IdOf(event->number);
  event->type = type;
  event->data = std::move(data);
  event->frame = MakeEventFrame(event->number, event->id, event->type, event->data);
  held_.push_back(event);
  heldBytes_ += event->data.size();
  // Only `data` counts toward the byte bound, not the frames. The newest event always stays: with
  // a bound of 1000, held data of 600 plus a new 500 drops the oldest, leaving 500.
  while (held_.size() > kHeldEvents || (held_.size() > 1 && heldBytes_ > maxHeldBytes_)) {
    heldBytes_ -= held_.front()->data.size();
    held_.pop_front();
  }
  return event;
}

std::string TLCStatusBoard::IdOf(std::uint64_t number) const {
  return run_ + "-" + std::to_string(number);
}

void TLCStatusBoard::Finish(const TUpdate& update) {
  // The acknowledgements are kept before the events are published, both under publishMutex_ alone.
  if (update.acksFile && keepAcks_) keepAcks_(*update.acksFile);
  if (!sink_) return;
  // Events go to the sink in the order they were made, which matches their numbers.
  for (const auto& event : update.events) sink_->Publish(event);
}

}  // namespace hvd
