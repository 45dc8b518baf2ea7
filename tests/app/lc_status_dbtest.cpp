// The live LC status through the whole server: an LC of the database turns
// to communication failure in the RC simulator; the next `lc` event names it
// and the status layer shows it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "event_stream_client.h"
#include "running_server.h"
#include "sim_rc.h"
#include "test_database.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;

TEST(LCStatusServerTest, ACommunicationFailureReachesTheStreamAndTheLayer) {
  test::TestDatabase db;
  db.Exec(
      "INSERT INTO SCS_M_NODE (NODE_ID, NODE_NAME, NODE_LAT, NODE_LNG) VALUES"
      " ('N5', 'A', 37.55, 127.01), ('N7', 'B', 37.56, 127.02);"
      "INSERT INTO SCS_M_INTLC (INT_LCNO, INT_REGFLAG, INT_LCTYPE, INT_NAME, NODE_ID) VALUES"
      " (5, 1, 1, 'Five', 'N5'), (7, 1, 2, 'Seven', 'N7'), (8, 1, 2, 'Nowhere', NULL)");
  test::SimRC rc("5 1\n7 2\n8 2\n", {"--big-endian"});
  test::RunningServer server(db, rc.Port());

  test::TEventStreamClient events(server.Port());
  auto event = events.Next();
  ASSERT_TRUE(event);
  ASSERT_EQ(event->type, "rc");
  // Until the first poll has been applied the LCs have no data; wait for "normal".
  const std::string layer = "/api/lc/status?bbox=127.0,37.5,127.1,37.6";
  nlohmann::json features;
  for (int i = 0; i < 100; ++i) {
    features = nlohmann::json::parse(server.Get(layer).body())["features"];
    if (features.size() == 2 && features[1]["properties"]["state"] == "normal") break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(features.size(), 2u) << features;
  ASSERT_EQ(features[1]["properties"]["state"], "normal") << features;
  while (events.Next(1500ms)) {
  }  // what the first polls changed

  rc.Control("fault 7 comm on");
  event = events.Next(5s);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->type, "lc");
  const auto changed = nlohmann::json::parse(event->data);
  ASSERT_EQ(changed["features"].size(), 1u) << event->data;
  const auto& seven = changed["features"][0]["properties"];
  EXPECT_EQ(seven["lcNo"], 7);
  EXPECT_EQ(seven["name"], "Seven");
  EXPECT_EQ(seven["state"], "comm-lost");
  EXPECT_EQ(seven["faults"], nlohmann::json::parse(R"(["commFail"])"));

  const auto answer = server.Get(layer);
  EXPECT_EQ(answer[boost::beast::http::field::content_type], "application/geo+json");
  const auto shown = nlohmann::json::parse(answer.body());
  EXPECT_EQ(shown["withoutPosition"], 1);
  ASSERT_EQ(shown["features"].size(), 2u);
  EXPECT_EQ(shown["features"][1]["properties"]["state"], "comm-lost");
  EXPECT_EQ(shown["features"][1]["properties"]["since"], seven["since"]);
  EXPECT_EQ(shown["features"][0]["properties"]["state"], "normal");
}

}  // namespace
}  // namespace hvd
