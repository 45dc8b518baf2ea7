// POST /api/lc/acks: an operator's acknowledgement of an alarm, and a JSON
// answer for each way it can be refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/lc_status_routes.h"
#include "monitor/lc_registry.h"

namespace hvd {
namespace {

namespace http = boost::beast::http;

class LCAckTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so db_ exists before registry_ takes its address, and
  // board_ exists before routes_ takes it.
  LCAckTest() : registry_(&db_), routes_(board_, {}) {
    // LC 1 normal, LC 2 with communication lost.
    for (int lcNo : {1, 2}) {
      TLCInfo info;
      info.lcNo = lcNo;
      info.lcType = 1;
      info.monitored = true;
      // Only LC 2 gets an active alarm, comm-lost: the 200 case acknowledges it, while LC 1 has no
      // doorOpen alarm to acknowledge and so gets 409.
      info.commFail = lcNo == 2;
      registry_.TEST_SetLCInfo(lcNo, info);
    }
    board_.Reload(registry_);
    board_.SetRCConfigured(true, registry_);
  }

  // Dispatches straight to the routes, with no socket; an empty type leaves Content-Type unset for
  // the "no type" case, and std::get throws if the route answered with a stream.
  THttpResponse Post(std::string body, std::string_view type = "application/json",
                     http::verb verb = http::verb::post) {
    THttpRequest req{verb, "/api/lc/acks", 11};
    if (!type.empty()) req.set(http::field::content_type, ToBeast(type));
    req.body() = std::move(body);
    req.prepare_payload();
    auto answer = routes_.Dispatch(req);
    EXPECT_TRUE(answer);
    return std::get<THttpResponse>(*answer);
  }

  TDBInfo db_;
  TLCRegistry registry_;
  TLCStatusBoard board_;
  TLCStatusRoutes routes_;
};

TEST_F(LCAckTest, AnActiveAlarmIsAcknowledgedOnceForEveryone) {
  const THttpResponse res =
      Post(R"({"lcNo":2,"kind":"comm-lost"})", "application/json; charset=utf-8");
  EXPECT_EQ(res.result_int(), 200u);
  EXPECT_EQ(res[http::field::content_type], "application/json");
  const auto ack = nlohmann::json::parse(res.body());
  EXPECT_EQ(ack["lcNo"], 2);
  EXPECT_EQ(ack["kind"], "comm-lost");
  // The same fields in another order: the second acknowledgement returns the first one's body
  // unchanged, its "at" included.
  EXPECT_EQ(Post(R"({"kind":"comm-lost","lcNo":2})").body(), res.body()) << "the first time stays";
  const auto greeting = board_.Greeting("");
  ASSERT_EQ(greeting.events.size(), 2u);
  EXPECT_EQ(greeting.events[1]->type, "ack");
  // The board's ack event carries the same "at" value as the POST's answer, dumped as JSON so that
  // the text matches exactly.
  EXPECT_NE(greeting.events[1]->data.find(R"("at":)" + ack["at"].dump()), std::string::npos);
}

TEST_F(LCAckTest, EachRefusalIsAJsonErrorWithItsStatus) {
  const std::string kBadBody =
      R"(the body must be {"lcNo": an LC number, "kind": "comm-lost" or a fault name})";
  const std::string kNotJson = "the body must be JSON (Content-Type: application/json)";
  struct TRefusalCase {
    const char* what;
    std::string body;
    std::string_view type;
    unsigned status;
    std::string error;
  };
  // Every malformed body shares one 400 message; only the two type cases give 415, though their
  // bodies are valid.
  const TRefusalCase cases[] = {
      {"an LC the server does not know", R"({"lcNo":9,"kind":"comm-lost"})", "application/json",
       404, "no LC 9"},
      {"an alarm the LC does not have", R"({"lcNo":1,"kind":"doorOpen"})", "application/json", 409,
       "LC 1 has no doorOpen alarm now"},
      {"not JSON", "lcNo=2&kind=comm-lost", "application/json", 400, kBadBody},
      {"empty", "", "application/json", 400, kBadBody},
      {"an array", "[2,\"comm-lost\"]", "application/json", 400, kBadBody},
      {"the number as text", R"({"lcNo":"2","kind":"comm-lost"})", "application/json", 400,
       kBadBody},
      {"a fraction", R"({"lcNo":2.5,"kind":"comm-lost"})", "application/json", 400, kBadBody},
      {"beyond an LC number", R"({"lcNo":4294967298,"kind":"comm-lost"})", "application/json", 400,
       kBadBody},
      {"no kind", R"({"lcNo":2})", "application/json", 400, kBadBody},
      {"an unknown kind", R"({"lcNo":2,"kind":"smoke"})", "application/json", 400, kBadBody},
      {"a form, as another site's page could send", R"({"lcNo":2,"kind":"comm-lost"})",
       "text/plain", 415, kNotJson},
      {"no type", R"({"lcNo":2,"kind":"comm-lost"})", "", 415, kNotJson},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const THttpResponse res = Post(c.body, c.type);
    EXPECT_EQ(res.result_int(), c.status);
    EXPECT_EQ(res[http::field::content_type], "application/json");
    // Comparing parsed JSON ignores key order and spacing, and the error object must hold exactly
    // one "error" key.
    EXPECT_EQ(nlohmann::json::parse(res.body()), nlohmann::json({{"error", c.error}}));
  }
  // A GET is refused with 405 and names POST as the only allowed method.
  const THttpResponse get = Post("", "", http::verb::get);
  EXPECT_EQ(get.result_int(), 405u);
  EXPECT_EQ(get[http::field::allow], "POST");
  // The count stays at one, so no refusal and no GET published an ack event.
  EXPECT_EQ(board_.Greeting("").events.size(), 1u) << "nothing was acknowledged";
}

}  // namespace
}  // namespace hvd
