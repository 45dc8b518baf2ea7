// The status layer GET /api/lc/status?bbox=W,S,E,N: the LCs in the box from
// the status board, and a JSON 400 for every box the map layers refuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <nlohmann/json.hpp>

#include "http/lc_status_routes.h"
#include "monitor/lc_registry.h"

namespace hvd {
namespace {

// Builds a bodyless HTTP/1.1 request with no Host header; the verb argument lets tests probe the
// 405 answers.
THttpRequest Get(std::string_view target,
                 boost::beast::http::verb verb = boost::beast::http::verb::get) {
  THttpRequest req{verb, ToBeast(target), 11};
  return req;
}

class LCStatusLayerTest : public ::testing::Test {
 protected:
  // Positions are latitude, then longitude; LC 2 sits exactly on the box's south and east edges,
  // so its listing in the first test shows that the edges count as inside.
  LCStatusLayerTest() : registry_(&db_), routes_(board_, {}) {
    // LC 1 and 2 inside 127.0,37.5,127.1,37.6, LC 3 outside, LC 4 without a position.
    const std::pair<const char*, const char*> positions[] = {
        {"37.55", "127.05"}, {"37.5", "127.1"}, {"37.7", "127.05"}, {"", ""}};
    for (int lcNo = 1; lcNo <= 4; ++lcNo) {
      TLCInfo info;
      info.lcNo = lcNo;
      info.lcType = 1;
      info.monitored = true;
      // LC 4's empty strings make it count as without position rather than as a point.
      info.latitude = positions[lcNo - 1].first;
      info.longitude = positions[lcNo - 1].second;
      info.commFail = lcNo == 2;
      registry_.TEST_SetLCInfo(lcNo, info);
    }
    board_.Reload(registry_);
    board_.SetRCConfigured(true, registry_);
  }

  // The test fails if the route does not claim the target, and std::get throws if the route
  // answered with a stream.
  THttpResponse Answer(std::string_view target) {
    auto answer = routes_.Dispatch(Get(target));
    EXPECT_TRUE(answer);
    return std::get<THttpResponse>(*answer);
  }

  TDBInfo db_;
  TLCRegistry registry_;
  TLCStatusBoard board_;
  TLCStatusRoutes routes_;
};

TEST_F(LCStatusLayerTest, LCsWhoseNodeLiesInTheBoxWithTheirState) {
  const THttpResponse res = Answer("/api/lc/status?bbox=127.0,37.5,127.1,37.6");
  EXPECT_EQ(res.result_int(), 200u);
  EXPECT_EQ(res[boost::beast::http::field::content_type], "application/geo+json");
  const auto layer = nlohmann::json::parse(res.body());
  EXPECT_EQ(layer["type"], "FeatureCollection");
  // Only LC 4 has no position; LC 3 is outside the box but is not counted here.
  EXPECT_EQ(layer["withoutPosition"], 1);
  ASSERT_EQ(layer["features"].size(), 2u);
  EXPECT_EQ(layer["features"][0]["properties"]["lcNo"], 1);
  EXPECT_EQ(layer["features"][0]["properties"]["state"], "normal");
  EXPECT_EQ(layer["features"][1]["properties"]["state"], "comm-lost");
  // GeoJSON order puts LC 2's longitude 127.1 before its latitude 37.5.
  EXPECT_EQ(layer["features"][1]["geometry"]["coordinates"], nlohmann::json::parse("[127.1,37.5]"));

  // The box rules of the map layers: blanks, an encoded comma, a fifth item.
  for (const char* same : {"/api/lc/status?x=1&bbox=127.0%2C37.5,127.1,37.6",
                           "/api/lc/status?bbox=127.0,37.5,127.1,37.6,9",
                           "/api/lc/status?bbox=%20127.0%2037.5%20127.1%2037.6"}) {
    // Each variant must give byte-identical output: an unknown parameter is ignored, %2C decodes
    // to a separating comma, a fifth item is dropped, and encoded spaces separate the items.
    SCOPED_TRACE(same);
    EXPECT_EQ(Answer(same).body(), res.body());
  }
  // A west edge beyond the east one is not an error; it just matches no LC.
  EXPECT_EQ(
      nlohmann::json::parse(Answer("/api/lc/status?bbox=128,37.5,127,37.6").body())["features"]
          .size(),
      0u)
      << "west beyond east holds nothing";
}

TEST_F(LCStatusLayerTest, ABadBoxIsA400WithAJsonError) {
  const char* bad[] = {
      "/api/lc/status",                               // no box
      "/api/lc/status?bbox=",                         // empty
      "/api/lc/status?BBOX=127,37,128,38",            // another parameter
      "/api/lc/status?bbox=127,37,128",               // three items
      "/api/lc/status?bbox=127,37,128,north",         // a word
      "/api/lc/status?bbox=1e2,37,128,38",            // an exponent
      "/api/lc/status?bbox=127,37,128,38)%20OR%201",  // not a plain decimal
      "/api/lc/status?bbox=127,37,128,%zz",           // a broken escape
      "/api/lc/status?bbox=.5,37,128,38",             // no digit before the point
      "/api/lc/status?bbox=127,37,128,nan",
  };
  // Every refusal, whatever rule it breaks, gets the same status, type and message.
  for (const char* target : bad) {
    SCOPED_TRACE(target);
    const THttpResponse res = Answer(target);
    EXPECT_EQ(res.result_int(), 400u);
    EXPECT_EQ(res[boost::beast::http::field::content_type], "application/json");
    EXPECT_EQ(res.body(), R"({"error":"bbox must be W,S,E,N: four plain decimals"})");
  }
}

TEST_F(LCStatusLayerTest, OnlyItsTwoPathsAndOnlyGet) {
  // An empty result means the path is not this route's; a known path with the wrong verb is still
  // answered, with 405.
  EXPECT_FALSE(routes_.Dispatch(Get("/api/lc/statuses?bbox=1,2,3,4")));
  EXPECT_FALSE(routes_.Dispatch(Get("/api/lc")));
  auto post = routes_.Dispatch(Get("/api/lc/status?bbox=1,2,3,4", boost::beast::http::verb::post));
  ASSERT_TRUE(post);
  EXPECT_EQ(std::get<THttpResponse>(*post).result_int(), 405u);
  auto events = routes_.Dispatch(Get("/api/lc/events"));
  ASSERT_TRUE(events);
  // The events path answers with a stream response, not a finished one.
  EXPECT_EQ(std::get<TStreamResponse>(*events)[boost::beast::http::field::content_type],
            "text/event-stream");
}

TEST_F(LCStatusLayerTest, TheEventStreamTakesNoRequestBody) {
  namespace http = boost::beast::http;
  struct TBodyCase {
    const char* what;
    void (*shape)(THttpRequest&);
    unsigned status;
  };
  // Captureless lambdas convert to the function pointer; Content-Length 0 counts as no body, but
  // chunked is refused even with nothing sent.
  const TBodyCase cases[] = {
      {"no body", [](THttpRequest&) {}, 200},
      {"an empty body of Content-Length 0", [](THttpRequest& req) { req.content_length(0); }, 200},
      {"a body",
       [](THttpRequest& req) {
         req.body() = "hello";
         req.prepare_payload();
       },
       400},
      {"a chunked body, even an empty one", [](THttpRequest& req) { req.chunked(true); }, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    THttpRequest req = Get("/api/lc/events");
    c.shape(req);
    const auto answer = routes_.Dispatch(req);
    ASSERT_TRUE(answer);
    // Accepted cases only need to open a stream; refusals must be a plain JSON response.
    if (c.status == 200) {
      EXPECT_TRUE(std::holds_alternative<TStreamResponse>(*answer));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<THttpResponse>(*answer)) << "a stream was opened";
    const auto& res = std::get<THttpResponse>(*answer);
    EXPECT_EQ(res.result_int(), c.status);
    EXPECT_EQ(res[http::field::content_type], "application/json");
    EXPECT_EQ(res.body(), R"({"error":"the event stream takes no request body"})");
  }
}

// What a stream replays to a returning client is the bytes made as each
// event was published, the same for every stream: not a copy per stream.
TEST_F(LCStatusLayerTest, ReplayedEventsAreTheSameBytesForEveryStream) {
  board_.PollDone(true, registry_);
  // Greeting("").events[0] supplies the id a returning client would send; the two polls after it
  // each toggle LC 1's door and publish one event.
  const std::string start = board_.Greeting("").events[0]->id;
  for (const bool on : {true, false}) {
    TLCInfo info = *registry_.TEST_Snapshot(1);
    info.doorOpen = on;
    registry_.TEST_SetLCInfo(1, info);
    board_.PollDone(true, registry_);
  }
  const auto one = board_.Greeting(start), other = board_.Greeting(start);
  // Three events come back each time; the loop checks only the two that follow the first.
  ASSERT_EQ(one.events.size(), 3u);
  ASSERT_EQ(other.events.size(), 3u);
  for (std::size_t i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TEventFramePtr a = FrameOf(*one.events[i]), b = FrameOf(*other.events[i]);
    EXPECT_EQ(a->text, b->text);
    // Equal data pointers show that both greetings share one frame buffer, not two equal copies.
    EXPECT_EQ(a->text.data(), b->text.data()) << "copied for each stream";
  }
}

// The alarms of the whole city need no box: the LC without a position is
// listed too, communication lost before the other faults, and the answer
// names the extent of the LCs' nodes and the server's time zone.
TEST_F(LCStatusLayerTest, AlarmsOfTheWholeCityWithExtentAndTimeZone) {
  // LC 1 gets a door fault, and LC 4, which has no position, loses communication.
  TLCInfo door = *registry_.TEST_Snapshot(1);
  door.doorOpen = 1;
  registry_.TEST_SetLCInfo(1, door);
  TLCInfo silent = *registry_.TEST_Snapshot(4);
  silent.commFail = 1;
  registry_.TEST_SetLCInfo(4, silent);
  board_.PollDone(true, registry_);
  // The box layer is captured now, after the poll, so the later check shows that the alarms
  // request changed nothing.
  const std::string layerBefore = Answer("/api/lc/status?bbox=127.0,37.5,127.1,37.6").body();

  ::setenv("TZ", "Asia/Seoul", 1);
  ::tzset();
  // TZ is set only around this call, then unset and tzset again, so the zone does not leak into
  // later tests.
  const THttpResponse res = Answer("/api/lc/alarms");
  ::unsetenv("TZ");
  ::tzset();
  EXPECT_EQ(res.result_int(), 200u);
  const auto alarms = nlohmann::json::parse(res.body());
  std::vector<int> listed;
  for (const auto& feature : alarms["features"]) listed.push_back(feature["properties"]["lcNo"]);
  // LCs 2 and 4, both with communication lost, come first, then LC 1 with only a door fault.
  EXPECT_EQ(listed, (std::vector<int>{2, 4, 1}));
  // LC 4 is listed despite having no position, with a null geometry.
  EXPECT_TRUE(alarms["features"][1]["geometry"].is_null());
  EXPECT_EQ(alarms["features"][2]["properties"]["faults"],
            nlohmann::json::parse(R"(["doorOpen"])"));
  // The extent is west, south, east, north over LCs 1 to 3, the ones with a position: longitudes
  // 127.05 to 127.1 and latitudes 37.5 to 37.7, with LC 3 outside the box included.
  EXPECT_EQ(alarms["extent"], nlohmann::json::parse("[127.05,37.5,127.1,37.7]"));
  EXPECT_EQ(alarms["timeZone"]["name"], "Asia/Seoul");
  EXPECT_EQ(alarms["timeZone"]["abbreviation"], "KST");
  // Nine hours east of UTC: 9 × 3600 = 32400 seconds.
  EXPECT_EQ(alarms["timeZone"]["utcOffsetSeconds"], 9 * 3600);

  EXPECT_EQ(Answer("/api/lc/status?bbox=127.0,37.5,127.1,37.6").body(), layerBefore)
      << "the box's layer is as it was";
  // Like the status path, the alarms path refuses POST with 405.
  auto post = routes_.Dispatch(Get("/api/lc/alarms", boost::beast::http::verb::post));
  ASSERT_TRUE(post);
  EXPECT_EQ(std::get<THttpResponse>(*post).result_int(), 405u);
}

}  // namespace
}  // namespace hvd
