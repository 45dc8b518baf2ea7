// The runtime folder (instance lock, control socket) is used only when it is
// ours and nobody else can write into it: in /tmp another local user may have
// made it first, to hold our lock or answer our clients.
#include "app/runtime_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "child_process.h"
#include "halvard_process.h"
#include "test_paths.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// A folder of another user: made and given away when we may, else the root folder.
std::filesystem::path OthersFolder(const std::filesystem::path& base) {
  if (::geteuid() != 0) return "/";
  const auto dir = base / "others";
  std::filesystem::create_directory(dir);
  ::chmod(dir.c_str(), 0700);
  EXPECT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  return dir;
}

TEST(RuntimeDir, OnlyAFolderOfOursThatNobodyElseWritesIsUsed) {
  test::TempDir base;
  struct TCase {
    const char* fault;
    std::function<std::filesystem::path()> make;
    std::string refusal;  // empty: accepted, owner-only afterwards
  };
  const TCase cases[] = {
      {"a missing folder is not made", [&] { return base.path() / "new" / "run"; }, ""},
      {"a folder of ours that others may read stays readable",
       [&] {
         const auto dir = base.path() / "readable";
         std::filesystem::create_directory(dir);
         ::chmod(dir.c_str(), 0755);
         return dir;
       },
       ""},
      {"a folder that others may write into is used",
       [&] {
         const auto dir = base.path() / "shared";
         std::filesystem::create_directory(dir);
         ::chmod(dir.c_str(), 01777);
         return dir;
       },
       "others may write into it (mode 1777)"},
      {"a symbolic link to a folder of ours is followed",
       [&] {
         const auto target = base.path() / "target";
         std::filesystem::create_directory(target);
         ::chmod(target.c_str(), 0700);
         std::filesystem::create_directory_symlink(target, base.path() / "link");
         return base.path() / "link";
       },
       "it is a symbolic link"},
      {"a trailing slash lets a symbolic link through", [&] { return base.path() / "link/"; },
       "it is a symbolic link"},
      {"a file is taken for a folder",
       [&] {
         std::ofstream(base.path() / "file") << "x";
         return base.path() / "file";
       },
       "it is not a folder"},
      {"another user's folder is used", [&] { return OthersFolder(base.path()); },
       "it belongs to user "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.fault);
    const auto dir = c.make();
    std::string refusal;
    try {
      CheckRuntimeDir(dir);
    } catch (const std::runtime_error& e) {
      refusal = e.what();
    }
    if (c.refusal.empty()) {
      EXPECT_EQ(refusal, "");
      EXPECT_EQ(ModeOf(dir), 0700u);
    } else {
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
      EXPECT_NE(refusal.find("HALVARD_RUNTIME_DIR"), std::string::npos) << refusal;
    }
  }
}

// Neither the server nor halvard-ctl uses a folder that is not ours: the
// server ends (status 2) and the tool reaches nobody (status 1), both saying why.
TEST(RuntimeDir, ServerAndCtlRefuseAFolderOfAnotherUser) {
  test::HalvardApp app;
  app.WriteIni("[COM-ENV]\nAPP_CTRL_PORT=0\n");
  const auto others = OthersFolder(app.runtimeDir().parent_path());
  const std::map<std::string, std::string> env = {{"HALVARD_RUNTIME_DIR", others.string()}};

  auto server = app.Start(env);
  EXPECT_EQ(server->Wait(30s), 2) << server->Stderr();
  EXPECT_NE(server->Stderr().find("it belongs to user "), std::string::npos) << server->Stderr();

  auto environment = app.Environment();
  environment["HALVARD_RUNTIME_DIR"] = others.string();
  test::ChildProcess ctl(test::BinaryDir() / "halvard-ctl", {"close"}, app.appDir(), environment);
  EXPECT_EQ(ctl.Wait(20s), 1);
  EXPECT_NE(ctl.Stderr().find("it belongs to user "), std::string::npos) << ctl.Stderr();
}

}  // namespace
}  // namespace hvd
