// The main thread's queue under a flood of commands (also run under
// ThreadSanitizer): the close command never waits behind the flood, and a
// command that is already waiting is not queued again.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_queue.h"

#include "command_drain.h"

namespace hvd::test {
namespace {

using C = TAppCommand;

TEST(CommandQueue, CloseGoesAheadAndNoCommandWaitsTwice) {
  struct Case {
    const char* name;
    std::vector<C> posted;
    std::vector<C> taken;
  };
  const Case cases[] = {
      {"order kept otherwise", {C::ReloadLCInfo, C::Reconnect}, {C::ReloadLCInfo, C::Reconnect}},
      {"a flood runs once",
       {C::Reconnect, C::ReloadLCInfo, C::Reconnect, C::ReloadLCInfo, C::Reconnect},
       {C::Reconnect, C::ReloadLCInfo}},
      {"close ahead of the flood",
       {C::Reconnect, C::ReloadLCInfo, C::Reconnect, C::AppClose},
       {C::AppClose, C::Reconnect, C::ReloadLCInfo}},
      {"close posted twice",
       {C::AppClose, C::ReloadLCInfo, C::AppClose},
       {C::AppClose, C::ReloadLCInfo}},
  };
  for (const Case& c : cases) {
    TCommandQueue queue;
    for (C command : c.posted) queue.Post(command);
    EXPECT_EQ(Drain(queue), c.taken) << c.name;
  }

  // A command already taken (running) may be queued again: it runs once more after.
  TCommandQueue queue;
  queue.Post(C::Reconnect);
  EXPECT_EQ(queue.TEST_Take(), C::Reconnect);
  queue.Post(C::Reconnect);
  EXPECT_EQ(Drain(queue), std::vector<C>{C::Reconnect});
}

TEST(CommandQueue, CloseFromAnotherThreadOvertakesAFloodFromMany) {
  TCommandQueue queue;
  std::vector<std::thread> flood;
  for (int t = 0; t < 8; ++t)
    flood.emplace_back([&queue] {
      for (int i = 0; i < 100; ++i) {
        queue.Post(C::Reconnect);
        queue.Post(C::ReloadLCInfo);
      }
    });
  for (auto& thread : flood) thread.join();
  std::thread([&queue] { queue.Post(C::AppClose); }).join();  // as the signal thread would
  const std::vector<C> taken = Drain(queue);
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken.front(), C::AppClose);
}

}  // namespace
}  // namespace hvd::test
