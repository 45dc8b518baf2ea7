// The live status of the map: one summary state per LC from its decoded
// status, the events that report changes, and the greeting of a stream.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "monitor/alarm_acks.h"
#include "monitor/lc_registry.h"
#include "monitor/lc_status_board.h"
#include "support/json_writer.h"

namespace hvd {
namespace {

// A monitored type-2 LC at a node, with nothing wrong.
TLCInfo Healthy(int lcNo) {
  // Leaves every fault field at its default, which StatusOf reads as no fault; the first summary
  // case expects Normal with no flags.
  TLCInfo info;
  info.lcNo = lcNo;
  info.nodeId = "N" + std::to_string(lcNo);
  info.name = "Crossing " + std::to_string(lcNo);
  info.lcType = 2;
  info.monitored = true;
  info.latitude = "37.5";  // latitude
  info.longitude = "127.01";
  info.oprMode = 3;
  info.planInfo = 2;
  info.currentCycle = 120;
  return info;
}

// change edits a Healthy(7) record, and rcConfigured is StatusOf's second argument. expected and
// faults are the summary and fault bits StatusOf must return.
struct TSummaryCase {
  const char* what;
  bool rcConfigured;
  void (*change)(TLCInfo&);
  TLCSummary expected;
  std::uint16_t faults;
};

TEST(LCStatus, SummaryStateFromTheDecodedStatus) {
  // The order is a ranking. With no RC configured, commFail still gives NotMonitored with no bits.
  // An unmonitored record or LC type 3 gives NoData. commFail outranks powerFail for the summary,
  // but both bits are still set.
  const TSummaryCase cases[] = {
      {"nothing wrong", true, [](TLCInfo&) {}, TLCSummary::Normal, 0},
      {"fields the type does not report (-1) are no fault", true,
       [](TLCInfo& i) { i.pedTroubleFlags = i.dbError = -1; }, TLCSummary::Normal, 0},
      {"no RC configured", false, [](TLCInfo& i) { i.commFail = 1; }, TLCSummary::NotMonitored, 0},
      {"no snapshot yet", true, [](TLCInfo& i) { i.monitored = false; }, TLCSummary::NoData, 0},
      {"a type without a status layout", true, [](TLCInfo& i) { i.lcType = 3; }, TLCSummary::NoData,
       0},
      {"communication lost", true, [](TLCInfo& i) { i.commFail = 1; }, TLCSummary::CommLost,
       kFaultComm},
      {"communication lost outranks power", true, [](TLCInfo& i) { i.commFail = i.powerFail = 1; },
       TLCSummary::CommLost, kFaultComm | kFaultPower},
      {"door open", true, [](TLCInfo& i) { i.doorOpen = 1; }, TLCSummary::Fault, kFaultDoorOpen},
      {"flashing and lights out", true, [](TLCInfo& i) { i.flash = i.lightsOut = 1; },
       TLCSummary::Fault, kFaultFlash | kFaultLightsOut},
      {"a pedestrian signal in trouble", true, [](TLCInfo& i) { i.pedTroubleFlags = 4; },
       TLCSummary::Fault, kFaultPedTrouble},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TLCInfo info = Healthy(7);
    c.change(info);
    const TLCStatus status = StatusOf(info, c.rcConfigured);
    EXPECT_EQ(status.summary, c.expected);
    EXPECT_EQ(status.faults, c.faults);
  }
}

// Accepts surrounding spaces, as in " -33.9 ". Rejects an empty side, latitude beyond 90,
// longitude beyond 180, nan, inf and trailing characters.
TEST(LCStatus, NodePositionOnlyFromTwoCoordinatesOnTheGlobe) {
  EXPECT_TRUE(PositionOf("37.5", "127.01"));
  EXPECT_TRUE(PositionOf(" -33.9 ", "151.2"));
  for (const auto& [lat, lng] : std::vector<std::pair<const char*, const char*>>{{"", "127"},
                                                                                 {"37.5", ""},
                                                                                 {"91", "127"},
                                                                                 {"37", "180.5"},
                                                                                 {"nan", "127"},
                                                                                 {"37.5x", "127"},
                                                                                 {"inf", "1"}}) {
    SCOPED_TRACE(std::string(lat) + " " + lng);
    EXPECT_FALSE(PositionOf(lat, lng));
  }
}

// The point lists longitude first, 127.01 before 37.5, as GeoJSON does. The text is compared only
// up to "since", which holds a time.
TEST(LCStatus, FeatureHasThePointAndThePropertiesAnOperatorReads) {
  TLCInfo info = Healthy(7);
  info.doorOpen = 1;
  TLCStatus status = StatusOf(info, true);
  TJsonWriter json;
  WriteLCFeature(json, status);
  const std::string text = json.Take();
  EXPECT_EQ(
      text.substr(0, text.find(",\"since\"")),
      R"({"type":"Feature","geometry":{"type":"Point","coordinates":[127.01,37.5]},"properties":{)"
      R"("lcNo":7,"nodeId":"N7","name":"Crossing 7","lcType":2,"monitored":true,"state":"fault",)"
      R"("faults":["doorOpen"],"mode":3,"plan":2,"phaseA":0,"stepA":0,"phaseB":0,"stepB":0,"cycle":120)");

  // A blank latitude gives null geometry. monitored false gives no-data, with an empty faults list
  // and a null mode.
  info.latitude = "";
  info.monitored = false;
  TJsonWriter placeless;
  WriteLCFeature(placeless, StatusOf(info, true));
  const std::string other = placeless.Take();
  EXPECT_NE(other.find(R"("geometry":null)"), std::string::npos) << other;
  EXPECT_NE(other.find(R"("state":"no-data","faults":[],"mode":null)"), std::string::npos) << other;
}

// A board over a registry that the test sets up, and the events its sink got.
class BoardTest : public ::testing::Test, public TLCStatusSink {
 protected:
  // The sink is set before Reload, SetRCConfigured and PollDone, so their events reach published_.
  // The list is then cleared so each test counts from zero, with the RC configured and reachable.
  BoardTest() : registry_(&db_) {
    for (int lcNo : {3, 5, 7}) registry_.TEST_SetLCInfo(lcNo, Healthy(lcNo));
    board_.SetSink(this);
    board_.Reload(registry_);
    board_.SetRCConfigured(true, registry_);
    board_.PollDone(true, registry_);
    published_.clear();
  }
  ~BoardTest() override { board_.SetSink(nullptr); }

  void Publish(const TLCStatusEventPtr& event) override { published_.push_back(event); }

  // Copies the registry record, edits it and writes it back. The board sees the edit only at the
  // next PollDone.
  void Change(int lcNo, void (*change)(TLCInfo&)) {
    TLCInfo info = *registry_.TEST_Snapshot(lcNo);
    change(info);
    registry_.TEST_SetLCInfo(lcNo, info);
  }
  // Scans the board with ForEach. An LC the board does not hold yields a default TLCStatus.
  TLCStatus StatusOfLC(int lcNo) {
    TLCStatus found;
    board_.ForEach([&](const TLCStatus& s) {
      if (s.lcNo == lcNo) found = s;
    });
    return found;
  }

  TDBInfo db_;
  TLCRegistry registry_;
  TLCStatusBoard board_;
  std::vector<TLCStatusEventPtr> published_;
};

TEST_F(BoardTest, AnLCEventListsOnlyTheLCsWhoseStateOrFaultsChanged) {
  // since is when the current state began, so it can only stay or move forward when the state
  // changes.
  const auto since = StatusOfLC(5).since;
  Change(5, [](TLCInfo& i) { i.commFail = 1; });
  Change(7, [](TLCInfo& i) { i.planInfo = 4; });  // not an alarm: no event for it
  board_.PollDone(true, registry_);
  ASSERT_EQ(published_.size(), 1u);
  const auto& event = *published_[0];
  EXPECT_EQ(event.type, "lc");
  EXPECT_NE(event.data.find(R"("lcNo":5,)"), std::string::npos) << event.data;
  EXPECT_NE(event.data.find(R"("state":"comm-lost","faults":["commFail"])"), std::string::npos);
  EXPECT_EQ(event.data.find(R"("lcNo":7,)"), std::string::npos);
  EXPECT_EQ(event.data.find(R"("lcNo":3,)"), std::string::npos);
  EXPECT_GE(StatusOfLC(5).since, since);
  // A plan change still reaches the live values even though it publishes no event.
  EXPECT_EQ(StatusOfLC(7).live->plan, 4);

  // Another fault on top of the first: the state holds, the flags changed.
  const auto lost = StatusOfLC(5).since;
  // The state stays comm-lost, so since holds. The event lists every active fault, powerFail
  // before commFail.
  Change(5, [](TLCInfo& i) { i.powerFail = 1; });
  board_.PollDone(true, registry_);
  ASSERT_EQ(published_.size(), 2u);
  EXPECT_NE(published_[1]->data.find(R"("faults":["powerFail","commFail"])"), std::string::npos);
  EXPECT_EQ(StatusOfLC(5).since, lost) << "since when the state has held";

  board_.PollDone(true, registry_);  // nothing changed: nothing published
  EXPECT_EQ(published_.size(), 2u);
}

TEST_F(BoardTest, AnRCEventWhenReachabilityChangesAndNotAtEveryPoll) {
  // Two failed polls publish one rc event, and the recovery publishes a second. Their numbers are
  // consecutive.
  board_.PollDone(false, registry_);
  board_.PollDone(false, registry_);
  board_.PollDone(true, registry_);
  ASSERT_EQ(published_.size(), 2u);
  EXPECT_EQ(published_[0]->type, "rc");
  // Each substr length covers the prefix up to the quote that opens the next key.
  EXPECT_EQ(published_[0]->data.substr(0, 38), R"({"configured":true,"reachable":false,")");
  EXPECT_EQ(published_[1]->data.substr(0, 37), R"({"configured":true,"reachable":true,")");
  EXPECT_EQ(published_[1]->number, published_[0]->number + 1);
}

// LC 3 keeps the Fault from the last poll although its fresh record is unmonitored. Reload
// publishes only LC 9, which the board did not hold.
TEST_F(BoardTest, AReloadKeepsTheLiveStatusUntilTheNextSnapshot) {
  Change(3, [](TLCInfo& i) { i.doorOpen = 1; });
  board_.PollDone(true, registry_);
  // A reload gives fresh records, not yet monitored, and a new LC 9.
  for (int lcNo : {3, 5, 7, 9}) {
    TLCInfo fresh = Healthy(lcNo);
    fresh.monitored = false;
    registry_.TEST_SetLCInfo(lcNo, fresh);
  }
  published_.clear();
  board_.Reload(registry_);
  EXPECT_EQ(StatusOfLC(3).summary, TLCSummary::Fault);
  EXPECT_EQ(StatusOfLC(9).summary, TLCSummary::NoData);
  ASSERT_EQ(published_.size(), 1u) << "only the new LC is news";
  EXPECT_NE(published_[0]->data.find(R"("lcNo":9,)"), std::string::npos);
  EXPECT_EQ(published_[0]->data.find(R"("lcNo":3,)"), std::string::npos);
}

TEST_F(BoardTest, GreetingOfANewStreamOfAReturningOneAndOfOneThatMissedTooMuch) {
  // A new stream gets one rc event whose id marks the newest point, so start can later name where
  // this watcher left off.
  const auto fresh = board_.Greeting("");
  ASSERT_EQ(fresh.events.size(), 1u);
  EXPECT_EQ(fresh.events[0]->type, "rc");
  const std::string start = fresh.events[0]->id;

  Change(5, [](TLCInfo& i) { i.commFail = 1; });
  board_.PollDone(true, registry_);
  Change(5, [](TLCInfo& i) { i.commFail = 0; });
  board_.PollDone(true, registry_);
  ASSERT_EQ(published_.size(), 2u);

  // The returning stream gets the rc greeting, then the same two event pointers published since
  // start. newest is the last event's number.
  const auto back = board_.Greeting(start);
  ASSERT_EQ(back.events.size(), 3u);
  EXPECT_EQ(back.events[1], published_[0]);
  EXPECT_EQ(back.events[2], published_[1]);
  EXPECT_EQ(back.newest, published_[1]->number);
  EXPECT_EQ(back.events[0]->id, start) << "the greeting carries the id the watcher named";
  EXPECT_EQ(board_.Greeting(published_[1]->id).events.size(), 1u) << "missed nothing";

  // The board did not issue any of these ids. Each gives the rc greeting with an empty id, then a
  // reset carrying the newest event's id.
  for (const std::string& bad :
       std::vector<std::string>{"00000000-1", "x", start + "0", start.substr(0, 9) + "99999"}) {
    SCOPED_TRACE(bad);
    const auto reset = board_.Greeting(bad);
    ASSERT_EQ(reset.events.size(), 2u);
    EXPECT_EQ(reset.events[0]->id, "") << "the id moves on with the reset alone";
    EXPECT_EQ(reset.events[1]->type, "reset");
    EXPECT_EQ(reset.events[1]->id, published_[1]->id);
  }
  // Beyond the events held: a reset.
  for (std::size_t i = 0; i < TLCStatusBoard::kHeldEvents; ++i) {
    Change(3, [](TLCInfo& info) { info.flash = !info.flash; });
    board_.PollDone(true, registry_);
  }
  EXPECT_EQ(board_.Greeting(start).events.back()->type, "reset");
  // Naming the 200th newest leaves 199 events after it, plus the greeting: 200.
  EXPECT_EQ(board_.Greeting(published_[published_.size() - 200]->id).events.size(), 200u);
}

// A returning watcher's stream queues its whole replay at once: one beyond
// the stream's bound is a reset, never a part of the events.
TEST_F(BoardTest, AReplayBeyondTheBoundIsAReset) {
  const std::string start = board_.Greeting("").events[0]->id;
  for (int i = 0; i < 3; ++i) {
    Change(5, [](TLCInfo& info) { info.doorOpen = !info.doorOpen; });
    board_.PollDone(true, registry_);
  }
  ASSERT_EQ(published_.size(), 3u);
  // The rc greeting and the three events. bytes sums all four frames, the greeting's included.
  const auto whole = board_.Greeting(start);
  ASSERT_EQ(whole.events.size(), 4u);
  std::size_t bytes = 0;
  for (const auto& event : whole.events) bytes += event->frame->text.size();

  struct TBoundCase {
    const char* what;
    std::size_t maxBytes;
    bool replayed;
  };
  // The bound is all or nothing. At exactly bytes the whole replay fits; one byte less, or room
  // for the greeting alone, gives the greeting and a reset instead.
  const TBoundCase cases[] = {
      {"exactly its size", bytes, true},
      {"a byte less", bytes - 1, false},
      {"room for the greeting alone", whole.events[0]->frame->text.size(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto greeting = board_.Greeting(start, c.maxBytes);
    EXPECT_EQ(greeting.newest, published_[2]->number);
    if (c.replayed) {
      ASSERT_EQ(greeting.events.size(), 4u);
      EXPECT_EQ(greeting.events[0]->id, start);
      EXPECT_EQ(greeting.events[3], published_[2]);
      continue;
    }
    ASSERT_EQ(greeting.events.size(), 2u);
    EXPECT_EQ(greeting.events[0]->type, "rc");
    EXPECT_EQ(greeting.events[0]->id, "");
    EXPECT_EQ(greeting.events[1]->type, "reset");
    EXPECT_EQ(greeting.events[1]->id, published_[2]->id);
  }
  // With nothing missed, the greeting is returned even though its frame is longer than the
  // one-byte bound.
  EXPECT_EQ(board_.Greeting(published_[2]->id, 1).events.size(), 1u)
      << "missed nothing: nothing to fit";
}

// The held events are bounded by their data's bytes too: with room for less
// than one, the newest alone is held, and a watcher that missed two is reset.
TEST_F(BoardTest, HeldEventsAreBoundedByTheirBytes) {
  // A board whose held events are bounded to 1 byte. The sink moves from board_ to small so only
  // small's events arrive.
  TLCStatusBoard small(1);
  board_.SetSink(nullptr);
  small.SetSink(this);
  small.Reload(registry_);
  small.SetRCConfigured(true, registry_);
  small.PollDone(true, registry_);
  published_.clear();
  for (int i = 0; i < 3; ++i) {
    Change(5, [](TLCInfo& info) { info.doorOpen = !info.doorOpen; });
    small.PollDone(true, registry_);
  }
  ASSERT_EQ(published_.size(), 3u);
  // Naming the second event misses only the newest, which is still held, so the greeting plus one
  // event. Naming the first also needs the second, which is no longer held.
  EXPECT_EQ(small.Greeting(published_[1]->id).events.size(), 2u) << "the newest is held";
  EXPECT_EQ(small.Greeting(published_[0]->id).events.back()->type, "reset")
      << "an event beyond the bytes held is replayed";
  small.SetSink(nullptr);
}

TEST_F(BoardTest, EachEventIsFramedOnceAsItIsMade) {
  Change(3, [](TLCInfo& i) { i.flash = 1; });
  board_.PollDone(true, registry_);
  ASSERT_EQ(published_.size(), 1u);
  const TLCStatusEvent& event = *published_[0];
  ASSERT_TRUE(event.frame);
  EXPECT_EQ(event.frame->number, event.number);
  // The frame is a server-sent event: id, event and data lines, ended by a blank line.
  EXPECT_EQ(event.frame->text, "id: " + event.id + "\nevent: lc\ndata: " + event.data + "\n\n");
  // chunkHead is the frame's length in hexadecimal, ended with CRLF, as HTTP chunked transfer
  // encoding needs.
  EXPECT_EQ(std::stoul(event.frame->chunkHead, nullptr, 16), event.frame->text.size());
  EXPECT_TRUE(event.frame->chunkHead.ends_with("\r\n"));
}

// Acknowledgements of alarms: shared on the stream as a whole list, kept in
// their file's text at each change, ended with their alarm.
TEST_F(BoardTest, AnAcknowledgementIsSharedKeptAndEndsWithItsAlarm) {
  std::vector<std::string> kept;
  // KeepAcks starts from an empty list. The callback receives the whole file text after each
  // change, collected in kept.
  board_.KeepAcks({}, [&](const std::string& text) { kept.push_back(text); });
  EXPECT_EQ(board_.Greeting("").events.size(), 1u) << "no acknowledgement yet: none greeted";
  Change(5, [](TLCInfo& i) { i.doorOpen = 1; });
  board_.PollDone(true, registry_);
  published_.clear();
  const TLCStatusBoard::TTime first{std::chrono::seconds(1'765'000'000)};

  using TOutcome = TLCStatusBoard::TAckOutcome;
  struct TAckCase {
    const char* what;
    int lcNo;
    const char* kind;
    TOutcome outcome;
  };
  const TAckCase refused[] = {
      {"an LC the board does not hold", 9, "doorOpen", TOutcome::UnknownLC},
      {"an LC without that fault", 3, "doorOpen", TOutcome::NotActive},
      {"another kind than the LC's", 5, "comm-lost", TOutcome::NotActive},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(board_.Acknowledge(c.lcNo, c.kind, first).outcome, c.outcome);
  }
  // Refused acknowledgements publish nothing and write nothing.
  EXPECT_TRUE(published_.empty());
  EXPECT_TRUE(kept.empty());

  EXPECT_EQ(board_.Acknowledge(5, "doorOpen", first).outcome, TOutcome::Acknowledged);
  // Acknowledging the same alarm again keeps the first time and publishes nothing, so one ack
  // event and one kept text remain.
  const auto again = board_.Acknowledge(5, "doorOpen", first + std::chrono::minutes(1));
  EXPECT_EQ(again.at, first) << "the first acknowledgement's time stays";
  ASSERT_EQ(published_.size(), 1u);
  EXPECT_EQ(published_[0]->type, "ack");
  EXPECT_EQ(published_[0]->id, "") << "outside the numbering";
  EXPECT_EQ(published_[0]->data,
            R"({"acks":[{"lcNo":5,"kind":"doorOpen","at":"2025-12-06T05:46:40.000Z"}]})");
  ASSERT_EQ(kept.size(), 1u);
  const auto greeting = board_.Greeting("");
  // With an acknowledgement held, a greeting carries the rc event and then the ack list.
  ASSERT_EQ(greeting.events.size(), 2u);
  EXPECT_EQ(greeting.events[1]->data, published_[0]->data) << "a new map sees it too";

  // Another fault beside it leaves it; the door's closing ends it, after the `lc` event.
  Change(5, [](TLCInfo& i) { i.flash = 1; });
  board_.PollDone(true, registry_);
  // The flash adds only an lc event; the door acknowledgement stays.
  ASSERT_EQ(published_.size(), 2u);
  Change(5, [](TLCInfo& i) { i.doorOpen = 0; });
  board_.PollDone(true, registry_);
  // The door closing publishes its lc event first, then an ack event with the emptied list. The
  // second kept text no longer holds the acknowledgement.
  ASSERT_EQ(published_.size(), 4u);
  EXPECT_EQ(published_[2]->type, "lc");
  EXPECT_EQ(published_[3]->type, "ack");
  EXPECT_EQ(published_[3]->data, R"({"acks":[]})");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(TAlarmAcks::FromFileText(kept[1])->Find(5, "doorOpen"), std::nullopt);
}

// After a restart the kept acknowledgements wait for the LCs' first decoded
// status: only an alarm known to be gone ends one.
TEST_F(BoardTest, AcknowledgementsKeptOverARestartWaitForTheFirstPoll) {
  const TLCStatusBoard::TTime at{std::chrono::milliseconds(1'765'000'000'123)};
  TAlarmAcks before;
  before.Add(5, "doorOpen", at);
  before.Add(7, "comm-lost", at);
  // The file text round-trips, millisecond times included.
  const auto restored = TAlarmAcks::FromFileText(before.FileText());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->EventData(), before.EventData());

  // This board has no sink, so Greeting is the only way to read its acknowledgements.
  TLCStatusBoard restarted;
  restarted.KeepAcks(*restored, [](const std::string&) {});
  for (int lcNo : {5, 7}) {
    TLCInfo info = Healthy(lcNo);
    info.monitored = false;  // no snapshot yet
    registry_.TEST_SetLCInfo(lcNo, info);
  }
  restarted.Reload(registry_);
  restarted.SetRCConfigured(true, registry_);
  const auto greeting = restarted.Greeting("");
  ASSERT_EQ(greeting.events.size(), 2u);
  EXPECT_EQ(greeting.events[1]->data, before.EventData()) << "no data yet ends nothing";

  Change(5, [](TLCInfo& i) {
    i.monitored = true;
    i.doorOpen = 1;
  });
  Change(7, [](TLCInfo& i) { i.monitored = true; });
  // LC 7 is now monitored with no communication fault, so its comm-lost acknowledgement ends. LC
  // 5's door is open, so its acknowledgement stays.
  restarted.PollDone(true, registry_);
  EXPECT_EQ(restarted.Greeting("").events[1]->data,
            R"({"acks":[{"lcNo":5,"kind":"doorOpen","at":"2025-12-06T05:46:40.123Z"}]})");
}

TEST(AlarmAcks, ADamagedFileIsRefusedWhole) {
  // The file must open with exactly this heading line. A file with the heading alone is a valid
  // empty list.
  const std::string heading =
      "# alarm acknowledgements: LC number, alarm kind, milliseconds since 1970 UTC\n";
  EXPECT_TRUE(TAlarmAcks::FromFileText(heading)->Empty());
  // Any of these damages rejects the whole file. That includes a last line without its newline and
  // an embedded NUL byte, hence the explicit length 13.
  const std::pair<const char*, std::string> damaged[] = {
      {"nothing", ""},
      {"another heading", "# acks\n5 doorOpen 1\n"},
      {"cut short", heading + "5 doorOpen 17650"},
      {"an unknown kind", heading + "5 smoke 1\n"},
      {"not a number", heading + "five doorOpen 1\n"},
      {"a field more", heading + "5 doorOpen 1 x\n"},
      {"a field less", heading + "5 doorOpen\n"},
      {"binary", heading + std::string("5 door\0pen 1\n", 13)},
  };
  for (const auto& [what, text] : damaged) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(TAlarmAcks::FromFileText(text));
  }
}

}  // namespace
}  // namespace hvd
