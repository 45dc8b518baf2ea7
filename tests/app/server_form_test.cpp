// The main form in this process: start-up, restart and shutdown around a
// database that is not there (the registry stays empty and nothing fails).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/ip/tcp.hpp>
#include <fstream>

#include "app/server_form.h"
#include "http_get.h"
#include "test_paths.h"

namespace hvd {
namespace {

int FreePort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

TEST(ServerFormTest, StartRestartAndCloseWithoutADatabase) {
  test::TempDir dir;
  ::setenv("HALVARD_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
  const int port = FreePort();
  // MariaDB on a port nobody listens on: every load fails quietly.
  std::ofstream(dir.path() / "Velmora.ini") << "[DBMS]\nDBMS_TYPE=MARIADB\n[MARIADB]\nPORT=1\nUSER_PW=yfxAfCa5kDdz8ZhDzcUGHw==\n"
                                            << "[COM-ENV]\nAPP_CTRL_PORT=" << port << "\n";
  ::setenv("HALVARD_CIPHER_KEY", "4876642d4170702d5365727665722d31", 1);

  TServerForm form(dir.path());
  form.Create();
  EXPECT_TRUE(form.HttpActive());
  EXPECT_FALSE(form.RCThreadRunning());  // no RC host
  EXPECT_EQ(form.DB().DBType, TDBType::dtMariaDB);
  EXPECT_EQ(test::HttpGet(port, "/datasnap/rest/TServerMethods/ReloadLCInfo").second,
            R"({"result":["{\"LCTotal\": 0}"]})");

  form.Restart();
  EXPECT_TRUE(form.HttpActive());
  EXPECT_EQ(test::HttpGet(port, "/datasnap/rest/TServerMethods/EchoString/abc").second, R"({"result":["abc"]})");
  EXPECT_EQ(form.LCPlanInfo(1), std::nullopt);

  form.Commands().Post(TAppCommand::ReloadLCInfo);
  form.Commands().Post(TAppCommand::AppClose);
  form.Run();  // returns after the close, with the HTTP server stopped
  EXPECT_FALSE(form.HttpActive());
  ::unsetenv("HALVARD_RUNTIME_DIR");
}

}  // namespace
}  // namespace hvd
