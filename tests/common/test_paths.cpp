/*
 * Returns folders fixed at build time through macros given to this file alone. Each TempDir gets
 * its own folder named by process id and counter, emptied first in case a repeated process id left
 * one.
 */
#include "test_paths.h"

#include <unistd.h>

#include <atomic>
#include <string>

namespace hvd::test {

std::filesystem::path SourceDir() { return HVD_SOURCE_DIR; }
std::filesystem::path BinaryDir() { return HVD_BINARY_DIR; }
std::filesystem::path TestDbDir() { return HVD_TESTDB_DIR; }

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  path_ =
      BinaryDir() / "tmp" / ("t" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace hvd::test
