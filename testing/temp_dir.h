// A fresh folder for one test, removed with everything in it when the object dies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's absolute native path (UTF-8).
  const std::string& path() const { return path_; }
  // path() joined with a relative path written with '/' (converted to the native separator).
  std::string Join(std::string_view rel) const;

 private:
  std::string path_;
};

// Small file helpers for test fixtures; they fail the current test on error.
void WriteFileOrDie(const std::string& path, std::string_view data);
std::string ReadFileOrDie(const std::string& path);
bool FileExists(const std::string& path);

// n deterministic bytes, a different pattern per seed, so that files made from different
// seeds differ chunk by chunk.
std::string PatternBytes(size_t n, uint32_t seed);

}  // namespace testing_support
