// Identical layer calls in flight share one query: the call that arrives
// while another with the same key is being answered gets that answer; other
// keys, and calls after the end, make their own.
#include "services/shared_answers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "service_db_fixture.h"

namespace hvd::test {
namespace {

using namespace std::chrono_literals;

// Waits (up to 10 s) until `done` holds; false if it never did.
template <typename F>
bool WaitUntil(F done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
  return done();
}

std::uint64_t Joined(const TSharedAnswers& shared) {
  const auto joined = shared.JoinedByOperation();
  return joined.contains("Node") ? joined.at("Node") : 0;
}

TEST(SharedAnswers, ACallInFlightIsJoinedAndItsOutcomeReachesEveryJoiner) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing call" : "answering call");
    TSharedAnswers shared;
    std::atomic<int> made{0};
    std::atomic<bool> release{false};
    const auto make = [&]() -> std::string {
      ++made;
      while (!release) std::this_thread::sleep_for(1ms);
      if (fails) throw std::runtime_error("the database went away");
      return "answer";
    };
    std::string answers[3];
    std::string failures[3];
    const auto call = [&](int i) {
      try {
        answers[i] = shared.Answer("Node", "key", make);
      } catch (const std::exception& e) {
        failures[i] = e.what();
      }
    };
    std::thread first(call, 0);
    EXPECT_TRUE(WaitUntil([&] { return made == 1; }));
    std::thread second(call, 1);
    std::thread third(call, 2);
    EXPECT_TRUE(WaitUntil([&] { return Joined(shared) == 2; }));
    std::string other = shared.Answer("Node", "other key", [] { return std::string("other"); });
    release = true;
    first.join();
    second.join();
    third.join();
    EXPECT_EQ(made, 1) << "the joiners made answers of their own";
    EXPECT_EQ(other, "other") << "another key was joined";
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(answers[i], fails ? "" : "answer") << i;
      EXPECT_EQ(failures[i], fails ? "the database went away" : "") << i;
    }
    EXPECT_EQ(shared.TEST_InFlight(), 0u) << "kept after its call ended";
  }
}

// With a reuse time, a finished answer serves the calls that follow it until
// the time has passed; the empty answer, a failure and an operation without a
// reuse time are never kept.
TEST(SharedAnswers, AFinishedAnswerIsReusedOnlyWithinItsOperationsTime) {
  auto now = std::chrono::steady_clock::time_point{};
  TSharedAnswers shared([&] { return now; });
  shared.SetReuseTimes({{"LinkDS", 3000ms}});
  int made = 0;
  const auto answer = [&](std::string_view operation, std::string text) {
    return shared.Answer(
        operation, std::string(operation) + "/box",
        [&] {
          ++made;
          if (text == "fails") throw std::runtime_error("the database went away");
          return text;
        },
        "[]");
  };
  EXPECT_EQ(answer("LinkDS", "first"), "first");
  now += 2999ms;
  EXPECT_EQ(answer("LinkDS", "second"), "first") << "not reused within its time";
  EXPECT_EQ(made, 1);
  now += 1ms;
  EXPECT_EQ(answer("LinkDS", "third"), "third") << "reused after its time";
  EXPECT_EQ(shared.ReusedByOperation().at("LinkDS"), 1u);

  now += 1h;
  const struct {
    std::string_view operation;
    std::string text;
  } neverKept[] = {{"LinkDS", "[]"}, {"LinkDS", "fails"}, {"Node", "node"}};
  for (const auto& c : neverKept) {
    SCOPED_TRACE(std::string(c.operation) + " answering " + c.text);
    made = 0;
    for (int i = 0; i < 2; ++i) {
      try {
        answer(c.operation, c.text);
      } catch (const std::runtime_error&) {
      }
    }
    EXPECT_EQ(made, 2) << "kept for reuse";
  }
}

// Through a real query: the table held locked keeps the first call in flight.
TEST_F(ServiceDbTest, TwoIdenticalLayerCallsInFlightCostOneQuery) {
  db.Exec("INSERT INTO SCS_M_NODE (NODE_ID, NODE_LAT, NODE_LNG) VALUES ('1001', 37.56, 126.98)");
  const std::string box = "126.97,37.55,127.01,37.58";
  const std::string otherBox = "126.96,37.55,127.01,37.58";
  const auto nodeQueries = [&] {
    const auto names = TServerMethods::Names();
    const std::size_t node = std::find(names.begin(), names.end(), "Node") - names.begin();
    return host.pool.Metrics().Operations(node, TDBMetrics::TStep::Query);
  };
  std::string answers[3];
  {
    TableWriteLock lock(db, "SCS_M_NODE");
    std::thread first([&] { answers[0] = methods.Node(box); });
    EXPECT_TRUE(WaitUntil([&] { return host.SharedAnswers().TEST_InFlight() == 1; }));
    std::thread second([&] { answers[1] = methods.Node(box); });
    EXPECT_TRUE(WaitUntil([&] { return Joined(host.SharedAnswers()) == 1; }));
    std::thread third([&] { answers[2] = methods.Node(otherBox); });
    EXPECT_TRUE(WaitUntil([&] { return host.SharedAnswers().TEST_InFlight() == 2; }));
    lock.Release();
    first.join();
    second.join();
    third.join();
  }
  EXPECT_NE(answers[0].find("1001"), std::string::npos) << answers[0];
  EXPECT_EQ(answers[1], answers[0]);
  EXPECT_EQ(answers[2], answers[0]) << "the other box holds the same node";
  EXPECT_EQ(nodeQueries(), 2u) << "one query for the two identical calls, one for the other box";
}

}  // namespace
}  // namespace hvd::test
