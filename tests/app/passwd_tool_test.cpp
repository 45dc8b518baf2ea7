// halvard-passwd prints a text that Decrypt turns back into the password.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>

#include "support/password_cipher.h"
#include "test_paths.h"

namespace hvd {
namespace {

// Each password is written with a trailing newline to a file that becomes the tool's standard
// input, and only the first line the tool prints is checked.
TEST(PasswdToolTest, OutputDeciphersToThePassword) {
  ::setenv("HALVARD_CIPHER_KEY", "00112233445566778899aabbccddeeff", 1);
  test::TempDir dir;
  for (const std::string password : {"scs", "Seoul#2026;x=1"}) {
    std::ofstream(dir.path() / "pw") << password << "\n";
    const std::string command =
        (test::BinaryDir() / "halvard-passwd").string() + " < " + (dir.path() / "pw").string();
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    // pclose gives the tool's wait status, so 0 means it exited normally with status 0.
    EXPECT_EQ(::pclose(out), 0);
    std::string text(line);
    ASSERT_EQ(text.back(), '\n');
    text.pop_back();
    // Both the 3-character and the 14-character password are expected to give a 24-character text.
    EXPECT_EQ(text.size(), 24u);
    EXPECT_EQ(Decrypt(text), password);
  }
}

}  // namespace
}  // namespace hvd
