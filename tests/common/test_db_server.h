// A MariaDB server of a test's own (scripts/testdb in a temporary folder), for
// tests that stop and start the database under a running client: the shared
// server of the other tests must never go away. A restart keeps the port, so
// the same connection string reaches it again.
#pragma once

#include "test_database.h"
#include "test_paths.h"

namespace hvd::test {

class TestDbServer {
 public:
  // Starts the server (a few seconds: the data folder is created first).
  // Throws std::runtime_error when it does not start.
  TestDbServer();
  // Stops the server; nothing of it keeps running.
  ~TestDbServer();
  TestDbServer(const TestDbServer&) = delete;
  TestDbServer& operator=(const TestDbServer&) = delete;

  void Stop();
  // Starts it again on the same port; throws when it does not start or the
  // port was taken meanwhile.
  void Start();
  const TestDbEnv& Env() const { return env_; }

 private:
  void Run(const char* command);
  TempDir dir_;
  TestDbEnv env_;
};

}  // namespace hvd::test
