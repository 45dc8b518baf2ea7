// The real halvard on the port the system chose, configured for a test database and, when
// asked, for the RC simulator; started at construction.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "halvard_process.h"
#include "http_client.h"
#include "support/password_cipher.h"
#include "test_database.h"

namespace hvd::test {

// A running server on the port the system chose, configured for `db` and, when `rcPort` is
// not 0, for the RC simulator on that port (polled every second).
class RunningServer {
 public:
  RunningServer(const test::TestDatabase& db, int rcPort = 0) {
    std::string ini =
        "[DBMS]\nDBMS_TYPE=MariaDB\n[MARIADB]\nSERVER=127.0.0.1\nPORT=" + db.Env().port +
        "\nDBNAME=" + db.Name() + "\nUSER_ID=" + db.Env().user +
        "\nUSER_PW=" + Encrypt(db.Env().password, TestCipherKey()) +
        "\n[COM-ENV]\nAPP_CTRL_PORT=0\nRC_MNTR_PERIOD=1\nRC_MNTR_RETRYPERIOD=1\n";
    if (rcPort)
      ini += "RC_IP=127.0.0.1\nRC_MNTR_PORT=" + std::to_string(rcPort) + "\nRC_BIG_ENDIAN=1\n";
    app_.WriteIni(ini);
    ini_ = ini;
    process_ = app_.Start();
    const auto port = app_.WaitForPort(*process_, std::chrono::seconds(30));
    if (!port) throw std::runtime_error("server did not start: " + process_->Stderr());
    port_ = *port;
    // The control channel starts last: once its socket is there, start-up is done.
    for (int i = 0; i < 600 && !std::filesystem::exists(app_.runtimeDir() / "Halvard.sock"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  test::TTestResponse Get(const std::string& target) const {
    return test::Fetch(static_cast<std::uint16_t>(port_), "GET", target);
  }

  // halvard-ctl with `args`; its exit status and standard output.
  std::pair<int, std::string> Ctl(const std::vector<std::string>& args) const {
    test::ChildProcess ctl(test::BinaryDir() / "halvard-ctl", args, app_.appDir(),
                           app_.Environment());
    const auto status = ctl.Wait(std::chrono::seconds(20));
    return {status.value_or(-1), ctl.Stdout()};
  }

  std::uint16_t Port() const { return static_cast<std::uint16_t>(port_); }
  // The Velmora.ini text it was started with.
  const std::string& Ini() const { return ini_; }
  test::ChildProcess& Process() { return *process_; }
  const HalvardApp& App() const { return app_; }

 private:
  HalvardApp app_;
  std::string ini_;
  int port_ = 0;
  std::unique_ptr<test::ChildProcess> process_;
};

}  // namespace hvd::test
