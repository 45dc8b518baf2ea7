// Where the tests find the build, the sources and the throwaway database.
#pragma once

#include <filesystem>

namespace hvd::test {

// Defined in one file: the paths differ between clones, so no other file's
// compiled form depends on them and the compiler cache serves every clone.
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();
std::filesystem::path TestDbDir();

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
