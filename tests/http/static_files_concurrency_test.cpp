// The client proxy script while it is being regenerated: readers must always
// get a whole script, never a half-written one.
#include <atomic>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_service_host.h"
#include "http/http_server.h"
#include "http/proxy_script.h"
#include "http_client.h"
#include "test_paths.h"

namespace hvd {
namespace {

namespace fs = std::filesystem;

TEST(ProxyScriptConcurrency, ThirtyTwoClientsDuringRegenerationAllGetTheWholeScript) {
  test::TempDir dir;
  const fs::path exe = dir.path() / "halvard";
  fs::create_directories(dir.path() / "www/js");
  { std::ofstream(exe) << "program"; }
  const fs::path script = dir.path() / "www/js/serverfunctions.js";

  test::TFakeServiceHost host;
  THttpServer server(host, 0, {}, {}, TWebFileRoot{dir.path(), exe});
  server.Activate();
  const std::string expected = ProxyScriptText();

  // Keeps making the script stale, so that requests keep regenerating it.
  std::atomic<bool> done{false};
  std::thread ager([&] {
    while (!done) {
      std::error_code ec;
      fs::last_write_time(script, fs::last_write_time(exe) - std::chrono::hours{1}, ec);
      std::this_thread::yield();
    }
  });
  std::vector<std::future<int>> clients;
  for (int i = 0; i < 32; ++i) {
    clients.push_back(std::async(std::launch::async, [&] {
      test::TTestClient client(server.BoundPort());
      int whole = 0;
      for (int n = 0; n < 20; ++n)
        whole += client.Request("GET", "/www/js/serverfunctions.js").body() == expected;
      return whole;
    }));
  }
  for (auto& c : clients) EXPECT_EQ(c.get(), 20);
  done = true;
  ager.join();
}

}  // namespace
}  // namespace hvd
