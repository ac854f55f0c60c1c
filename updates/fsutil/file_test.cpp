/*
 * Exercises File against real files in a temporary folder: concurrent positional writes, reads up
 * to and past the end, offsets beyond 32 bits, appending, truncating and the errors for missing
 * files. Each test prepares its own file and closes or scopes its handles. Contents are checked
 * either through File itself or by reading the path back independently.
 */
#include "updates/fsutil/file.h"
#include "updates/fsutil/fsutil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "base/path.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"

namespace updates::fsutil {
namespace {

using testing_support::IsOk;
using testing_support::ReadFileOrDie;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

// Only a view of the bytes, so the string must outlive the call. A temporary string passed within
// the same expression does.
std::span<const uint8_t> B(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Each of four writers fills 4095 bytes of its own 4096-byte slot, leaving one unwritten byte per
// slot and ten at the end, 16394 bytes in all.
TEST(File, SizedFileFilledAtOffsetsByThreadsReadsBackWithZerosInTheGaps) {
  TempDir dir;
  std::string path = dir.Join("a.part");
  base::Result<File> f = File::Open(path, File::kReadWrite | File::kCreate);
  ASSERT_THAT(f, IsOk());
  ASSERT_THAT(f->Truncate(4 * 4096 + 10), IsOk());
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i)
    writers.emplace_back([&, i] { EXPECT_THAT(f->WriteAt(B(std::string(4096 - 1, char('a' + i))), i * 4096), IsOk()); });
  // The writers use f by reference, so they must finish before the size and contents are examined.
  for (std::thread& t : writers) t.join();
  EXPECT_THAT(f->Size(), testing_support::HoldsValue(4 * 4096 + 10));
  std::vector<uint8_t> got(4097);
  // Covers offsets 4095 to 8191: the first slot's gap, the whole run of 'b', then the second
  // slot's gap.
  ASSERT_THAT(f->ReadAt(got, 4095), IsOk());
  EXPECT_EQ(got[0], 0);  // the gap between two writes
  EXPECT_EQ(got[1], 'b');
  EXPECT_EQ(got[4096], 0);
  ASSERT_THAT(f->Sync(), IsOk());
  ASSERT_THAT(f->Close(), IsOk());
  EXPECT_FALSE(f->open());
  EXPECT_EQ(ReadFileOrDie(path).size(), size_t(4 * 4096 + 10));
}

TEST(File, ReadPastTheEndFailsAndMissingFileIsNotCreatedWithoutTheFlag) {
  TempDir dir;
  std::string path = dir.Join("short");
  WriteFileOrDie(path, "12345");
  base::Result<File> f = File::Open(path, File::kRead);
  ASSERT_THAT(f, IsOk());
  std::vector<uint8_t> buf(4);
  EXPECT_THAT(f->ReadAt(buf, 1), IsOk());
  // Only two of the four bytes exist from offset 3, so the partial read must end in an error and
  // not a short success.
  EXPECT_FALSE(f->ReadAt(buf, 3).ok());

  base::Result<File> missing = File::Open(dir.Join("none"), File::kReadWrite);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(IsNotExist(missing.error()));
}

TEST(File, MissingFileForReadingNamesThePathAndTheSystemCode) {
  TempDir dir;
  std::string path = dir.Join("missing.bin");
  base::Result<File> f = File::Open(path, File::kRead);
  ASSERT_FALSE(f.has_value());
  EXPECT_TRUE(base::HasKind(f.error(), base::ErrorKind::kNotExist)) << f.error().text();
  EXPECT_TRUE(f.error().text().starts_with("open " + path + ": ")) << f.error().text();
  EXPECT_TRUE(base::FirstSysCode(f.error()).has_value());
}

TEST(File, ReadSomeAtStopsAtTheEndAndReachesBeyondFourGiB) {
  // A sparse file: its size and offsets need 64 bits even where size_t has 32.
  TempDir dir;
  std::string path = dir.Join("sparse.bin");
  WriteFileOrDie(path, "abc");
  // 5 GiB + 7 needs a 33rd bit. An offset cut to 32 bits would land near 1 GiB, inside the file,
  // and return a full 8 bytes where 5 or 0 are expected below.
  constexpr int64_t kSize = (int64_t{5} << 30) + 7;
  std::error_code ec;
  std::filesystem::resize_file(base::FsPath(path), static_cast<uintmax_t>(kSize), ec);
  // Setup, not the unit: a volume that is nearly full, or holds no sparse files, refuses it.
  if (ec) GTEST_SKIP() << "this volume cannot hold a sparse file of " << kSize << " bytes: " << ec.message();
  base::Result<File> f = File::Open(path, File::kRead);
  ASSERT_THAT(f, IsOk());
  EXPECT_THAT(f->Size(), testing_support::HoldsValue(kSize));
  uint8_t buf[8];
  EXPECT_THAT(f->ReadSomeAt(std::span(buf, 3), 0), testing_support::HoldsValue(size_t{3}));
  EXPECT_EQ(std::string(buf, buf + 3), "abc");
  EXPECT_THAT(f->ReadSomeAt(buf, kSize - 5), testing_support::HoldsValue(size_t{5}));  // a short read at the end
  EXPECT_THAT(f->ReadSomeAt(buf, kSize), testing_support::HoldsValue(size_t{0}));
  EXPECT_THAT(f->ReadSomeAt(buf, kSize + 100), testing_support::HoldsValue(size_t{0}));
}

TEST(File, AppendWritesAtTheEndOfWhatIsThere) {
  TempDir dir;
  std::string path = dir.Join("a.done");
  // The existing line shows that opening with kAppend | kCreate keeps earlier content.
  WriteFileOrDie(path, "0\n");
  {
    base::Result<File> f = File::Open(path, File::kAppend | File::kCreate);
    ASSERT_THAT(f, IsOk());
    ASSERT_THAT(f->Append("3\n"), IsOk());
    ASSERT_THAT(f->Append("1\n"), IsOk());
  }
  EXPECT_EQ(ReadFileOrDie(path), "0\n3\n1\n");
  // kTruncate without kCreate empties a file that already exists.
  base::Result<File> t = File::Open(path, File::kReadWrite | File::kTruncate);
  ASSERT_THAT(t, IsOk());
  EXPECT_THAT(t->Size(), testing_support::HoldsValue(0));
}

}  // namespace
}  // namespace updates::fsutil
