/*
 * Checks HashReader on streams held in memory, against hashes computed directly and chunks from a
 * reference cutter. The sizes lie on both sides of Max, so both the single-buffer path and the
 * threaded ring are run. Other tests cover streams whose length differs from the promised one,
 * read failures, bad arguments and parallel calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/context.h"
#include "base/crypto.h"
#include "testing/matchers.h"
#include "updates/cdc/cdc.h"
#include "updates/cdc/cdc_test_helper.h"

namespace updates::cdc {
namespace {

using testing_support::FailsWith;
using testing_support::FailsWithText;
using testing_support::IsOk;
using testutil::MemReader;
using testutil::SplitMix;

constexpr Params kParams{65536, 131072, 524288};
// The same number as kParams.Max, as a size_t for comparing with sizes; the two must change
// together.
constexpr size_t kMax = 524288;

std::string HexOf(std::span<const uint8_t> d) { return base::HexEncode(base::Sha256(d)); }

// What HashReader must give for data: whole hash, and the reference chunks with their
// hashes when the data is larger than Max.
Result Expected(std::span<const uint8_t> data, const Params& p) {
  Result want{static_cast<int64_t>(data.size()), HexOf(data), {}};
  // The same limit as in HashReader: exactly Max bytes still give one hash and an empty chunk
  // list.
  if (data.size() <= size_t(p.Max)) return want;
  size_t pos = 0;
  for (size_t len : testutil::RefChunks(data, p)) {
    want.Chunks.push_back({static_cast<int64_t>(len), HexOf(data.subspan(pos, len))});
    pos += len;
  }
  return want;
}

void ExpectSame(const Result& got, const Result& want) {
  EXPECT_EQ(got.Size, want.Size);
  EXPECT_EQ(got.SHA256, want.SHA256);
  EXPECT_EQ(got.Chunks, want.Chunks);
}

// How the bytes are split over reads must not show in the result: the cutter carries its position
// and fingerprint across blocks, and the two hashes see the same bytes in order.
TEST(HashReaderTest, SameResultForAnySplitOfTheReads) {
  std::vector<uint8_t> big = SplitMix(5 << 20, 11);
  std::span<const uint8_t> all(big);
  struct Row {
    const char* name;
    size_t size;
  } rows[] = {
      {"one byte", 1}, {"small", 100000}, {"exactly Max: one blob", kMax},
      {"Max + 1: chunked", kMax + 1}, {"many chunks", big.size()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::span<const uint8_t> data = all.first(row.size);
    Result want = Expected(data, kParams);
    // Guards the test itself: a chunk holds at most Max bytes, so even Max + 1 bytes must give two
    // chunks. With fewer, the comparison would not exercise a cut.
    if (row.size > kMax) {
      ASSERT_GE(want.Chunks.size(), 2u);
    }
    for (const testutil::Split& split : testutil::Splits()) {
      // The row of Max + 1 bytes keeps the 64-byte reads, at least 8193 of them, so tiny reads are
      // still tried on the chunked path.
      if (split.max_read == 64 && row.size > kMax + 1) continue;  // tiny reads of 5 MiB add nothing
      SCOPED_TRACE(split.name);
      MemReader r(data, split);
      auto got = HashReader(r, static_cast<int64_t>(row.size), kParams);
      ASSERT_THAT(got, IsOk());
      ExpectSame(*got, want);
    }
  }
}

TEST(HashReaderTest, EmptyStream) {
  MemReader r({});
  // Even for size 0 one byte is asked for, so the end of the stream is seen before the empty input
  // is hashed.
  auto got = HashReader(r, 0, kParams);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(got->Size, 0);
  EXPECT_EQ(got->SHA256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_THAT(got->Chunks, testing::IsEmpty());
}

TEST(HashReaderTest, StreamOfAnotherLengthIsAChangedFile) {
  std::vector<uint8_t> data = SplitMix(3 << 20, 12);
  struct Row {
    const char* name;
    int64_t expected;  // the size the caller saw
    size_t actual;     // what the stream holds
  } rows[] = {
      {"small file grew", 1000, 1001},
      {"small file shrank", 1000, 999},
      {"file of Max bytes grew", int64_t(kMax), kMax + 1},
      {"small file grew past Max", 1000, 2 << 20},
      {"empty file grew", 0, 1},
      {"large file grew by one byte", 2 << 20, (2 << 20) + 1},
      {"large file grew a lot", int64_t(kMax) + 1, 3 << 20},
      {"large file shrank by one byte", 2 << 20, (2 << 20) - 1},
      {"large file became small", 2 << 20, 1000},
      {"large file became empty", 2 << 20, 0},
  };
  // The expected size picks the path. Up to Max, reading stops one byte past it: 1000 expected of
  // a 2 MiB stream reads 1001 bytes and fails. Above Max, the reader task fails as soon as its
  // total passes the size, while a short stream is found at the end, when the chunk lengths add up
  // to less.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemReader r(std::span<const uint8_t>(data).first(row.actual), {"random", 300000, 4});
    EXPECT_THAT(HashReader(r, row.expected, kParams), FailsWith(ErrFileChanged));
  }
}

TEST(HashReaderTest, ReturnsTheReadFailure) {
  // The reader lives only as long as each row: a reader task still running after
  // HashReader returned would touch freed memory, which the sanitizers report.
  const base::Error kBroken = base::NewError("broken disk");
  std::vector<uint8_t> data = SplitMix(4 << 20, 13);
  struct Row {
    const char* name;
    size_t size;
    size_t fail_at;
    base::Error err;
  } rows[] = {
      {"small file", 100000, 5000, kBroken},
      {"large file, at once", data.size(), 0, kBroken},
      {"large file, midway", data.size(), 2 << 20, kBroken},
      {"large file, at the last byte", data.size(), data.size() - 1, kBroken},
      {"large file, canceled", data.size(), 1 << 20, base::ErrCanceled},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = std::make_unique<MemReader>(std::span<const uint8_t>(data).first(row.size), testutil::Split{"r", 200000, 5});
    r->FailAt(row.fail_at, row.err);
    // The reader's own error must come back, not ErrFileChanged, although a failed stream is also
    // too short. HashChunked therefore looks at the ring's failure before it compares sizes.
    EXPECT_THAT(HashReader(*r, static_cast<int64_t>(row.size), kParams), FailsWith(row.err));
    r.reset();
  }
}

TEST(HashReaderTest, RefusesBadArguments) {
  MemReader r({});
  // The parameters are checked before the size and before any read, so the size of 10 plays no
  // part here.
  EXPECT_THAT(HashReader(r, 10, Params{65536, 100000, 200000}), FailsWithText("bad chunking parameters 65536/100000/200000"));
  EXPECT_THAT(HashReader(r, -1, kParams), FailsWithText("cannot hash a stream of -1 bytes"));
}

TEST(HashReaderTest, ParallelCallsShareThePool) {
  // Several hashes at once, as the check's workers run them: pooled buffers must never be
  // handed to two calls.
  std::vector<uint8_t> data = SplitMix(3 << 20, 14);
  std::vector<std::thread> threads;
  // One slot for each thread, made before they start: no slot is shared and the vector never
  // moves, so no lock is needed.
  std::vector<std::string> got(8);
  for (size_t t = 0; t < got.size(); ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        // Even threads hash small streams in pool buffers, such as 202003 bytes for thread 2 in
        // round 3. Odd ones take the chunked path, such as 3145725 bytes for thread 3, so both
        // kinds of call overlap. The sizes differ, so a buffer shared by mistake would give a
        // wrong hash.
        size_t size = (t % 2 == 0) ? 200000 + t * 1000 + i : data.size() - t;
        std::span<const uint8_t> d = std::span<const uint8_t>(data).first(size);
        MemReader r(d, {"r", 100000, t + 1});
        auto res = HashReader(r, static_cast<int64_t>(size), kParams);
        if (!res || res->SHA256 != HexOf(d)) got[t] = "wrong at round " + std::to_string(i);
      }
    });
  }
  // The slots may be read only after every thread has ended.
  for (auto& th : threads) th.join();
  for (const std::string& g : got) EXPECT_EQ(g, "");
}

}  // namespace
}  // namespace updates::cdc
