// The application in this process: start-up, restart and shutdown around a
// database that is not there (the registry stays empty and nothing fails).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/ip/tcp.hpp>
#include <fstream>

#include "app/application.h"
#include "app/server_view.h"
#include "http_client.h"
#include "reported_port.h"
#include "test_paths.h"

namespace hvd {
namespace {

// Records what the application shows, and whether the HTTP server was active then.
struct RecordingView : TServerView {
  TApplication* app = nullptr;
  std::vector<std::string> shown;
  void ShowSettings(const std::string& language, std::int32_t port, bool fromFile) override {
    shown.push_back("settings " + language + " " + std::to_string(port) +
                    (fromFile ? " file" : " default"));
  }
  void ShowVersion(std::string_view text) override {
    shown.push_back("version " + std::string(text));
  }
  void ShowStatus(TServerStatus status, bool startUp) override {
    // A command arriving while the status shows must wait for the restart's end.
    app->RunPendingCommands();
    shown.push_back(std::string(status == TServerStatus::Running ? "running" : "stopped") +
                    (startUp ? " start-up" : "") +
                    (app->TEST_HttpActive() ? " http on" : " http off"));
  }
  void ShowFailure(std::string_view message) override {
    shown.push_back("failure " + std::string(message));
  }
};

TEST(ApplicationTest, StartRestartAndCloseWithoutADatabase) {
  test::TempDir dir;
  const auto portFile = dir.path() / "port";
  // MariaDB on a port nobody listens on: every load fails quietly.
  std::ofstream(dir.path() / "Velmora.ini")
      << "[DBMS]\nDBMS_TYPE=MARIADB\n[MARIADB]\nPORT=1\nUSER_PW=yfxAfCa5kDdz8ZhDzcUGHw==\n"
      << "[COM-ENV]\nAPP_CTRL_PORT=0\n";

  RecordingView view;
  TApplication app(dir.path(), view,
                   {.runtimeDir = dir.path() / "run",
                    .portFile = portFile,
                    .cipherKey = {.hexKey = "4876642d4170702d5365727665722d31"}});
  view.app = &app;
  app.Create();
  EXPECT_TRUE(app.TEST_HttpActive());
  const auto port = static_cast<std::uint16_t>(test::ReadReportedPort(portFile).value_or(0));
  EXPECT_FALSE(app.TEST_RCThreadRunning());  // no RC host
  EXPECT_EQ(app.DB().DBType, TDBType::dtMariaDB);
  // A reload that cannot reach the database says so, as the error envelope.
  const auto reload = test::Fetch(port, "GET", "/datasnap/rest/TServerMethods/ReloadLCInfo");
  EXPECT_EQ(reload.result_int(), 500u);
  EXPECT_TRUE(reload.body().starts_with(
      R"({"error":"database: LC registry reload failed at connect (MariaDB error )"))
      << reload.body();

  // Commands posted now wait for the restart, although the view runs events in it.
  app.Commands().Post(TAppCommand::ReloadLCInfo);
  app.Commands().Post(TAppCommand::AppClose);
  app.Restart();
  EXPECT_TRUE(app.TEST_HttpActive());
  EXPECT_FALSE(app.Closing());
  const std::vector<std::string> expected{
      "settings Korean 0 file", "version " HVD_VERSION " - Dazovoraruv", "running start-up http on",
      "stopped http off", "running http on"};
  EXPECT_EQ(view.shown, expected);
  // Port 0 again: the system's new choice, reported anew.
  const auto restartedPort =
      static_cast<std::uint16_t>(test::ReadReportedPort(portFile).value_or(0));
  EXPECT_EQ(
      test::Fetch(restartedPort, "GET", "/datasnap/rest/TServerMethods/EchoString/abc").body(),
      R"({"result":["abc"]})");
  EXPECT_EQ(app.LCPlanInfo(1), std::nullopt);

  app.Run();  // returns after the close, with the HTTP server stopped
  EXPECT_FALSE(app.TEST_HttpActive());
  EXPECT_TRUE(app.Closing());
  app.Restart();  // after the close: ignored
  EXPECT_FALSE(app.TEST_HttpActive());
}

}  // namespace
}  // namespace hvd
