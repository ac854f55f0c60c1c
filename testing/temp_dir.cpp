/*
 * Gives tests a scratch folder under the system's temporary folder, and helpers that write, read
 * and generate file contents. Paths travel as UTF-8 strings and go through base::FsPath whenever
 * the file system is touched. ADD_FAILURE marks the test failed without stopping it, so a caller
 * of the helpers carries on after an error.
 */
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/crypto.h"
#include "base/path.h"

namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
  for (int attempt = 0;; ++attempt) {
    fs::path p = fs::temp_directory_path() / base::FsPath("launcher-test-" + std::to_string(base::RandomUint64() % 1000000000000ULL));
    std::error_code ec;
    // A name already in use returns false without an error, so another random name is tried; the
    // 102nd failure aborts.
    if (fs::create_directory(p, ec)) {
      path_ = base::Utf8Path(fs::absolute(p));
      return;
    }
    if (attempt > 100) {
      ADD_FAILURE() << "cannot create a temporary folder: " << ec.message();
      std::abort();
    }
  }
}

TempDir::~TempDir() {
  // The error_code overloads keep the destructor from throwing. A failed permission change does
  // not end the walk, because increment sets ec anew before it is tested.
  std::error_code ec;
  // Read-only files left by a test must not keep the folder alive.
  for (auto it = fs::recursive_directory_iterator(base::FsPath(path_), ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove_all(base::FsPath(path_), ec);
}

std::string TempDir::Join(std::string_view rel) const {
  // An absolute rel would replace the folder instead of extending it.
  fs::path p = base::FsPath(path_) / base::FsPath(rel);
  return base::Utf8Path(p.make_preferred());
}

void WriteFileOrDie(const std::string& path, std::string_view data) {
  fs::path p = base::FsPath(path);
  std::error_code ec;
  // The error is not looked at: without the folder the open fails, and the stream's state reports
  // it below.
  fs::create_directories(p.parent_path(), ec);
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!f) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFileOrDie(const std::string& path) {
  std::ifstream f(base::FsPath(path), std::ios::binary);
  if (!f) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(base::FsPath(path), ec);
}

std::string PatternBytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  // A xorshift state of 0 would stay 0 forever; the + 1 makes seed 0 start from 1, whose first
  // byte is 0x21.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>(x);
  }
  return s;
}

}  // namespace testing_support
