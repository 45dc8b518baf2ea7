// halvard-passwd prints a text that Decrypt turns back into the password, for
// every password the settings can hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/configuration.h"
#include "database/database.h"
#include "support/password_cipher.h"
#include "test_database.h"
#include "test_paths.h"

namespace hvd {
namespace {

struct TToolRun {
  // This stays -1 when popen fails.
  int status = -1;
  std::string output;  // standard output and standard error
};

constexpr const char* kKey = "00112233445566778899aabbccddeeff";

// halvard-passwd run under the cipher key kKey.
TToolRun Encipher(const test::TempDir& dir, const std::string& password) {
  std::ofstream(dir.path() / "pw") << password << "\n";
  // The key is set in the environment for this one command, the password file is standard input,
  // and 2>&1 gathers errors into the captured output.
  const std::string command = std::string("HALVARD_CIPHER_KEY=") + kKey + " " +
                              (test::BinaryDir() / "halvard-passwd").string() + " < " +
                              (dir.path() / "pw").string() + " 2>&1";
  TToolRun run;
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return run;
  char buffer[256];
  // Reading stops when fread returns 0, at end of file or on an error.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
    run.output.append(buffer, n);
  // pclose returns a wait status, which is 0 only for a normal exit with code 0.
  run.status = ::pclose(out);
  return run;
}

TEST(PasswdToolTest, OutputDeciphersToThePassword) {
  test::TempDir dir;
  for (const std::string password : {"scs", "Seoul#2026;x=1"}) {
    TToolRun run = Encipher(dir, password);
    EXPECT_EQ(run.status, 0) << run.output;
    // The enciphered text ends with a newline, which is removed before Decrypt.
    ASSERT_EQ(run.output.back(), '\n');
    run.output.pop_back();
    // Passwords of 3 and 14 bytes both give 24 characters.
    EXPECT_EQ(run.output.size(), 24u);
    EXPECT_EQ(Decrypt(run.output, {.hexKey = kKey}), password);
  }
}

// A password of the settings' full 32 bytes, enciphered by the tool and put
// into Velmora.ini, logs in; one byte more is refused with the limit named.
TEST(PasswdToolTest, AThirtyTwoBytePasswordLogsInAndALongerOneIsRefused) {
  test::TempDir dir;
  test::TestDatabase db;
  const std::string password = "Seoul-2026_operations.centre#A1!";
  ASSERT_EQ(password.size(), 32u);
  // The process id keeps the user names of parallel runs apart.
  const std::string user = "hvd_pw" + std::to_string(::getpid());
  db.Exec("CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "'; GRANT SELECT ON " +
          db.Name() + ".* TO '" + user + "'@'%'");
  // The destructor drops the user even when an ASSERT returns early, and it swallows errors
  // because a destructor must not throw.
  struct TDropUser {
    const test::TestDatabase& db;
    std::string user;
    ~TDropUser() {
      try {
        db.Exec("DROP USER '" + user + "'@'%'");
      } catch (...) {
      }
    }
  } dropUser{db, user};

  TToolRun run = Encipher(dir, password);
  ASSERT_EQ(run.status, 0) << run.output;
  run.output.pop_back();
  std::ofstream(dir.path() / "Velmora.ini")
      << "[DBMS]\nDBMS_TYPE=MARIADB\n[MARIADB]\nSERVER=" << db.Env().host
      << "\nPORT=" << db.Env().port << "\nDBNAME=" << db.Name() << "\nUSER_ID=" << user
      << "\nUSER_PW=" << run.output << "\n";
  TSettings settings;
  // LoadConfiguration deciphers USER_PW with the same key the tool used, so the login uses the
  // original 32 bytes.
  LoadConfiguration(dir.path() / "Velmora.ini", {.cipherKey = {.hexKey = kKey}}, settings);
  TDBConnection connection(ConnectParams(settings.DB));
  TDBQuery query(connection);
  EXPECT_NO_THROW({
    connection.Connect();
    query.SetSQL("SELECT 1");
    query.Open();
  });
  // SELECT 1 yields a row, so Eof is false once the login works.
  EXPECT_FALSE(query.Eof());

  // 33 bytes goes over the limit, so the tool must exit nonzero.
  const TToolRun refused = Encipher(dir, password + "x");
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find("at most 32 bytes"), std::string::npos) << refused.output;
}

}  // namespace
}  // namespace hvd
