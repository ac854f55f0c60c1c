/*
 * Checks FileReader on real files in temporary folders, mostly through HashReader and HashFile.
 * The hashes are compared with those of the same bytes in memory, and a wrapping reader alters the
 * file between two reads to show that HashReader reports the change.
 */
#include "updates/cdc/file_reader.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/crypto.h"
#include "base/path.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"
#include "updates/cdc/cdc_test_helper.h"

namespace updates::cdc {
namespace {

using testing_support::FailsWith;
using testing_support::HoldsValue;
using testing_support::IsOk;
using testing_support::TempDir;

// Max is 524288, so a file of up to 512 KiB is hashed whole and a longer one in chunks.
constexpr Params kParams{65536, 131072, 524288};

std::string AsString(const std::vector<uint8_t>& d) { return std::string(d.begin(), d.end()); }

// Forwards to a file, running a hook before one of its reads (to change the file midway).
class HookedReader : public Reader {
 public:
  HookedReader(Reader& inner, int at, std::function<void()> hook) : inner_(inner), at_(at), hook_(std::move(hook)) {}
  base::Result<size_t> Read(std::span<uint8_t> buf) override {
    // The count is compared before it goes up, so at_ 0 runs the hook before the first read, and
    // the hook runs once at most.
    if (n_++ == at_) hook_();
    // The cap spreads a large file over many reads. A block of 262144 bytes takes reads of 100000,
    // 100000 and 62144, so read 3 is the first of the second block.
    return inner_.Read(buf.first(std::min<size_t>(buf.size(), 100000)));
  }

 private:
  Reader& inner_;
  int n_ = 0;
  int at_;
  std::function<void()> hook_;
};

void Append(const std::string& path, std::string_view bytes) {
  std::ofstream f(base::FsPath(path), std::ios::binary | std::ios::app);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  ASSERT_TRUE(f.good());
}

TEST(FileReaderTest, HashesAFileLikeItsBytes) {
  TempDir dir;
  std::vector<uint8_t> data = testutil::SplitMix(3 << 20, 21);
  // 0 and 70000 bytes take the whole-buffer path; 3 MiB is above Max and takes the chunked one.
  for (size_t size : {size_t{0}, size_t{70000}, data.size()}) {
    SCOPED_TRACE(size);
    std::string path = dir.Join(fmt::format("f{}", size));
    testing_support::WriteFileOrDie(path, AsString(data).substr(0, size));
    auto f = FileReader::Open(path);
    ASSERT_THAT(f, IsOk());
    ASSERT_THAT((*f)->Size(), HoldsValue(int64_t(size)));
    auto got = HashReader(**f, static_cast<int64_t>(size), kParams);
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(got->SHA256, base::HexEncode(base::Sha256(std::span<const uint8_t>(data).first(size))));
    EXPECT_EQ(got->Chunks.empty(), size <= size_t(kParams.Max));
    EXPECT_THAT(HashFile(path), HoldsValue(got->SHA256));
  }
}

TEST(FileReaderTest, HashFileOfAMissingFileIsNotExist) {
  TempDir dir;
  base::Result<std::string> h = HashFile(dir.Join("missing.bin"));
  ASSERT_FALSE(h.has_value());
  // The kind of the open failure must survive the way up through HashFile, so that callers can
  // tell a missing file from a broken one.
  EXPECT_TRUE(base::HasKind(h.error(), base::ErrorKind::kNotExist)) << h.error().text();
}

TEST(FileReaderTest, FileChangedWhileRead) {
  TempDir dir;
  std::vector<uint8_t> data = testutil::SplitMix(2 << 20, 22);
  struct Row {
    const char* name;
    size_t size;
    // The small file that grows needs 1: read 0 asks for 1001 bytes and gets 1000, the hook
    // appends, and read 1 gets the extra byte. The one that shrinks needs 0, before its bytes have
    // been read.
    int at;     // before this read
    int64_t to; // -1: append one byte; else truncate to this size
  } rows[] = {
      {"small file grows", 1000, 1, -1},
      {"small file shrinks", 1000, 0, 999},
      {"large file grows", data.size(), 3, -1},
      {"large file shrinks", data.size(), 3, 1 << 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = dir.Join(fmt::format("c{}", &row - rows));
    testing_support::WriteFileOrDie(path, AsString(data).substr(0, row.size));
    auto f = FileReader::Open(path);
    ASSERT_THAT(f, IsOk());
    // For the large rows the hook runs on the reader task's thread. Capturing by reference still
    // works, because HashReader joins that thread before it returns.
    HookedReader r(**f, row.at, [&] {
      if (row.to < 0) {
        Append(path, "x");
      } else {
        std::filesystem::resize_file(base::FsPath(path), static_cast<uintmax_t>(row.to));
      }
    });
    EXPECT_THAT(HashReader(r, static_cast<int64_t>(row.size), kParams), FailsWith(ErrFileChanged));
  }
}

}  // namespace
}  // namespace updates::cdc
