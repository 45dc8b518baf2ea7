/*
 * Runs scripts/testdb start and stop on a private temporary folder, so the test owns its server.
 * The env file the script writes there is loaded after each start, and a failed stop in the
 * destructor is swallowed.
 */
#include "test_db_server.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace hvd::test {

TestDbServer::TestDbServer() {
  Run("start");
  env_ = TestDbEnv::Load(dir_.path());
}

TestDbServer::~TestDbServer() {
  try {
    Run("stop");
  } catch (const std::exception&) {
    // Nothing more to do; scripts/testdb stop kills what does not end.
  }
}

void TestDbServer::Stop() { Run("stop"); }

void TestDbServer::Start() {
  Run("start");
  // env_ and any settings built from it keep the first port, so a server back on another port is
  // refused.
  if (TestDbEnv::Load(dir_.path()).port != env_.port)
    throw std::runtime_error("the test database came back on another port");
}

void TestDbServer::Run(const char* command) {
  const std::string line = (SourceDir() / "scripts/testdb").string() + " " + command + " '" +
                           dir_.path().string() + "' >/dev/null";
  if (std::system(line.c_str()) != 0)
    throw std::runtime_error(std::string("scripts/testdb ") + command + " failed");
}

}  // namespace hvd::test
