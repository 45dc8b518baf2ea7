// Where the tests find the build, the sources and the throwaway database.
#pragma once

#include <filesystem>

namespace hvd::test {

inline std::filesystem::path SourceDir() { return HVD_SOURCE_DIR; }
inline std::filesystem::path BinaryDir() { return HVD_BINARY_DIR; }
inline std::filesystem::path TestDbDir() { return HVD_TESTDB_DIR; }

// A fresh, empty folder under the build tree, removed when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace hvd::test
