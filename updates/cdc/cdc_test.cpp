#include "updates/cdc/cdc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <numeric>

#include "base/crypto.h"
#include "testing/matchers.h"
#include "updates/cdc/cdc_test_helper.h"
#include "updates/cdc/internal.h"

namespace updates::cdc {
namespace {

using testing_support::FailsWith;
using testing_support::FailsWithText;
using testing_support::HoldsValue;
using testing_support::IsOk;
using testutil::MemReader;
using testutil::SplitMix;

constexpr Params kParamsA{65536, 65536, 262144};   // Min == Avg: every cut uses the large mask
constexpr Params kParamsB{65536, 131072, 524288};  // both masks in play

// Cut points of the release tool for splitmix64 data, computed outside this code base by
// a separate implementation of the same rule (seed, size, SHA-256 of the data, lengths).
struct Pinned {
  const char* name;
  Params params;
  uint64_t seed;
  size_t size;
  const char* data_sha256;
  std::vector<size_t> lengths;
};

const std::vector<Pinned>& PinnedCases() {
  static const std::vector<Pinned> cases = {
      {"A", kParamsA, 42, 3 << 20, "9aa9acfd527569b916ebb0143cf6a118554d06fb1665f31093bfb9e357342073",
       {71619,  110493, 83698, 83104, 69752, 76575, 67098, 94467, 85179, 84640, 90094, 66126, 70777,
        102350, 78830,  71110, 72209, 66160, 90111, 98159, 87785, 71955, 88660, 113922, 70068, 88533,
        74414,  70058,  67184, 86925, 86163, 95745, 67539, 70180, 101528, 79294, 114305, 69217, 9702}},
      {"B", kParamsB, 7, 6 << 20, "0e6922e95b49a2f11a3e05f33084d6728aaa6661544d39ba39d543ade6b1d436",
       {166601, 173064, 114746, 171629, 161028, 151106, 176186, 187515, 158509, 265771, 95707,
        71247,  133229, 144488, 177876, 174737, 207673, 180004, 152770, 147595, 165426, 117459,
        156966, 86751,  131849, 226385, 156375, 113963, 136454, 149773, 143717, 139388, 152250,
        202335, 196034, 72088,  90656,  142682, 175982, 104558, 158931, 59953}},
  };
  return cases;
}

std::vector<size_t> ChunkLengths(Reader& r, const Params& p, std::vector<uint8_t>* joined = nullptr) {
  Chunker c(r, p);
  std::vector<size_t> out;
  for (;;) {
    auto next = c.Next();
    EXPECT_THAT(next, IsOk());
    if (!next || next->empty()) break;
    out.push_back(next->size());
    if (joined) joined->insert(joined->end(), next->begin(), next->end());
  }
  return out;
}

TEST(GearTest, EntriesArePinned) {
  // Big-endian first 8 bytes of SHA-256("velmora-fastcdc-v1" + byte i).
  const std::array<uint64_t, 256>& g = Gear();
  EXPECT_EQ(g[0], 0xfe26c344e8563559ull);
  EXPECT_EQ(g[1], 0x61b04557a9e678e0ull);
  EXPECT_EQ(g[2], 0x272096ec8075eb88ull);
  EXPECT_EQ(g[127], 0xc3d04eafed23b694ull);
  EXPECT_EQ(g[128], 0xecba7c22f28f4de4ull);
  EXPECT_EQ(g[255], 0x2d09b7e5f93f4b65ull);
}

TEST(ParamsTest, Limits) {
  struct Row {
    int64_t min, avg, max;
    bool ok;
  } rows[] = {
      {65536, 65536, 65536, true},
      {262144, 1048576, 8388608, true},
      {65535, 65536, 65536, false},      // Min below 64 KiB
      {65536, 100000, 200000, false},    // Avg not a power of two
      {65536, 65536, 8388609, false},    // Max one byte above 8 MiB
      {131072, 65536, 262144, false},    // Avg below Min
      {65536, 262144, 131072, false},    // Max below Avg
      {-65536, 65536, 65536, false},     // negative
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.min << "/" << r.avg << "/" << r.max);
    auto p = FromManifest("fastcdc-v1", r.min, r.avg, r.max);
    if (r.ok) {
      EXPECT_THAT(p, HoldsValue(Params{r.min, r.avg, r.max}));
    } else {
      EXPECT_THAT(p, FailsWithText(fmt::format("bad chunking parameters {}/{}/{}", r.min, r.avg, r.max)));
    }
  }
  EXPECT_THAT(FromManifest("fastcdc-v2", 65536, 65536, 65536),
              FailsWithText("unsupported chunking \"fastcdc-v2\""));
}

TEST(CutTest, MatchesPinnedCutPoints) {
  for (const Pinned& c : PinnedCases()) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data = SplitMix(c.size, c.seed);
    ASSERT_EQ(base::HexEncode(base::Sha256(data)), c.data_sha256) << "test data generator changed";
    EXPECT_EQ(testutil::RefChunks(data, c.params), c.lengths) << "reference disagrees with the pinned cuts";
    MemReader r(data);
    EXPECT_EQ(ChunkLengths(r, c.params), c.lengths);
  }
}

TEST(CutTest, EdgeCases) {
  const Params& p = kParamsB;
  std::vector<uint8_t> random = SplitMix(2 << 20, 99);
  std::vector<uint8_t> zeros(p.Max + 1000, 0);  // the gear hash of zeros never meets a mask
  std::span<const uint8_t> r(random);
  size_t first = testutil::RefCut(r, p.Min, p.Avg, p.Max);
  ASSERT_GT(first, size_t(p.Min));
  ASSERT_LT(first, size_t(p.Max));
  struct Row {
    const char* name;
    std::span<const uint8_t> data;
    size_t want;
  } rows[] = {
      {"empty", {}, 0},
      {"one byte", r.first(1), 1},
      {"exactly Min", r.first(p.Min), size_t(p.Min)},
      {"no boundary, longer than Max", zeros, size_t(p.Max)},
      {"no boundary, shorter than Max", std::span<const uint8_t>(zeros).first(p.Max - 1000), size_t(p.Max - 1000)},
      {"boundary found", r, first},
      {"data ends at the boundary", r.first(first), first},
      {"data ends one byte before it", r.first(first - 1), first - 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(p.Cut(row.data), row.want);
  }
}

TEST(CutTest, AgreesWithTheByteRuleWhereCutsAreDense) {
  // Tiny parameters (outside what check() allows) make cuts land on neighbouring bytes and
  // at every offset of the cut loop's groups, so any reordering or skipped byte shows.
  std::vector<uint8_t> data = SplitMix(1 << 16, 77);
  for (size_t avg : {8, 16, 64}) {
    for (size_t min : {size_t{0}, size_t{1}, size_t{3}, avg / 2, avg}) {
      Params p{int64_t(min), int64_t(avg), int64_t(avg * 4)};
      SCOPED_TRACE(testing::Message() << min << "/" << avg << "/" << p.Max);
      for (size_t pos = 0, len = 1; pos + len <= data.size(); pos += len, len = len % 300 + 1) {
        std::span<const uint8_t> w = std::span<const uint8_t>(data).subspan(pos, len);
        ASSERT_EQ(p.Cut(w), testutil::RefCut(w, min, avg, p.Max)) << "at " << pos << ", " << len << " bytes";
      }
    }
  }
}

TEST(ChunkerTest, CutsDoNotDependOnReadSizes) {
  const Pinned& c = PinnedCases()[1];
  std::vector<uint8_t> data = SplitMix(c.size, c.seed);
  for (const testutil::Split& split : testutil::Splits()) {
    SCOPED_TRACE(split.name);
    MemReader r(data, split);
    std::vector<uint8_t> joined;
    EXPECT_EQ(ChunkLengths(r, c.params, &joined), c.lengths);
    EXPECT_TRUE(joined == data);
  }
}

TEST(ChunkerTest, HonoursMinAndMax) {
  // Random runs around a long run of zeros, which only the Max limit can cut.
  std::vector<uint8_t> data = SplitMix(1 << 20, 5);
  data.resize(data.size() + (2 << 20), 0);
  std::vector<uint8_t> tail = SplitMix(1 << 20, 6);
  data.insert(data.end(), tail.begin(), tail.end());
  for (const Params& p : {kParamsA, kParamsB}) {
    SCOPED_TRACE(testing::Message() << p.Min << "/" << p.Avg << "/" << p.Max);
    MemReader r(data, {"random", 100000, 3});
    std::vector<size_t> lengths = ChunkLengths(r, p);
    ASSERT_FALSE(lengths.empty());
    EXPECT_EQ(std::accumulate(lengths.begin(), lengths.end(), size_t{0}), data.size());
    for (size_t i = 0; i + 1 < lengths.size(); ++i) {
      EXPECT_GT(lengths[i], size_t(p.Min)) << "chunk " << i;
      EXPECT_LE(lengths[i], size_t(p.Max)) << "chunk " << i;
    }
    EXPECT_THAT(lengths, testing::Contains(size_t(p.Max)));
  }
}

TEST(ChunkerTest, EmptyStreamEndsAtOnce) {
  MemReader r({});
  Chunker c(r, kParamsA);
  for (int i = 0; i < 2; ++i) EXPECT_THAT(c.Next(), HoldsValue(testing::IsEmpty()));
}

TEST(ChunkerTest, ReturnsTheReadFailure) {
  const base::Error kBroken = base::NewError("broken disk");
  std::vector<uint8_t> data = SplitMix(3 << 20, 42);
  const std::vector<size_t>& want = PinnedCases()[0].lengths;
  MemReader r(data, {"4093", 4093, 0});
  r.FailAt(1 << 20, kBroken);
  Chunker c(r, kParamsA);
  size_t pos = 0, i = 0;
  base::Result<std::span<const uint8_t>> next;
  while ((next = c.Next()).has_value()) {
    ASSERT_FALSE(next->empty()) << "the stream ended instead of failing";
    ASSERT_LT(i, want.size());
    EXPECT_EQ(next->size(), want[i++]);
    EXPECT_TRUE(std::equal(next->begin(), next->end(), data.begin() + pos));
    pos += next->size();
  }
  EXPECT_THAT(next, FailsWith(kBroken));
  EXPECT_LE(pos, size_t{1} << 20);
}

// The chunk lengths a Cutter finds in data fed to it in pieces of 1..max_piece bytes, the
// sizes drawn from seed.
std::vector<size_t> CutterLengths(std::span<const uint8_t> data, const Params& p, size_t max_piece, uint64_t seed) {
  internal::Cutter cut(p);
  std::vector<size_t> out;
  size_t start = 0;  // of the current chunk in data
  uint64_t rng = seed;
  for (size_t pos = 0; pos < data.size();) {
    rng = rng * 6364136223846793005ull + 1442695040888963407ull;
    const size_t len = std::min<size_t>(data.size() - pos, 1 + (rng >> 33) % max_piece);
    const std::span<const uint8_t> piece = data.subspan(pos, len);
    for (size_t at = 0, n; (n = cut.Feed(piece.subspan(at))) != 0;) {
      at += n;
      out.push_back(pos + at - start);
      start = pos + at;
    }
    pos += len;
  }
  EXPECT_EQ(cut.pending(), data.size() - start);
  if (cut.pending() > 0) out.push_back(cut.pending());
  return out;
}

TEST(CutterTest, FindsTheCutsOfTheWholeStreamInPiecesOfAnySize) {
  // Tiny parameters make cuts dense, so pieces end on, just before and just after cuts and
  // inside every stretch of a chunk; the zeros in the middle are cut only by Max.
  std::vector<uint8_t> dense = SplitMix(1 << 15, 78);
  dense.resize(dense.size() + 3000, 0);
  std::vector<uint8_t> tail = SplitMix(1 << 15, 79);
  dense.insert(dense.end(), tail.begin(), tail.end());
  for (size_t avg : {8, 16, 64}) {
    for (size_t min : {size_t{0}, size_t{1}, size_t{3}, avg / 2, avg}) {
      for (size_t max : {avg, avg * 4}) {
        Params p{int64_t(min), int64_t(avg), int64_t(max)};
        SCOPED_TRACE(testing::Message() << min << "/" << avg << "/" << max);
        const std::vector<size_t> want = testutil::RefChunks(dense, p);
        for (size_t piece : {size_t{1}, size_t{7}, size_t{300}}) {
          SCOPED_TRACE(testing::Message() << "pieces of 1.." << piece);
          ASSERT_EQ(CutterLengths(dense, p, piece, piece), want);
        }
      }
    }
  }
  // Real parameters on the pinned data, and runs that only Max cuts.
  for (const Pinned& c : PinnedCases()) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data = SplitMix(c.size, c.seed);
    for (size_t piece : {size_t{4093}, size_t{700000}}) EXPECT_EQ(CutterLengths(data, c.params, piece, 3), c.lengths);
    data.insert(data.begin() + 100000, static_cast<size_t>(3 * c.params.Max + 5), uint8_t{0});
    EXPECT_EQ(CutterLengths(data, c.params, 300000, 4), testutil::RefChunks(data, c.params));
  }
  EXPECT_THAT(CutterLengths({}, kParamsA, 1, 1), testing::IsEmpty());
}

}  // namespace
}  // namespace updates::cdc
