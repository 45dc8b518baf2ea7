// The HTTP front end alone, for bench/http-load.sh: serves on the port given
// as the first argument (0 or none: the system's choice) with a service host
// that has no database, prints the bound port, and runs until SIGINT or SIGTERM.
// Not a Google Benchmark program: its own main replaces the library's.
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <optional>

#include "http/http_server.h"
#include "services/service_host.h"

namespace {

class TNoDatabaseHost : public hvd::TServiceHost {
 public:
  const hvd::TDBInfo& DB() const override { return db_; }
  std::optional<int> LCPlanInfo(int) override { return std::nullopt; }
  int ReloadLCInfo() override { return 0; }
  void Reconnect() override {}

 private:
  hvd::TDBInfo db_;
};

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any thread starts, so every thread inherits the mask and sigwait alone receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  TNoDatabaseHost host;
  hvd::THttpServer server(host, static_cast<std::uint16_t>(argc > 1 ? std::atoi(argv[1]) : 0));
  try {
    server.Activate();
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  std::cout << server.BoundPort() << std::endl;
  int received;
  sigwait(&stop, &received);
  server.Deactivate();
  return 0;
}
