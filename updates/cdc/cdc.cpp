#include "updates/cdc/cdc.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "base/crypto.h"
#include "base/text.h"
#include "updates/cdc/internal.h"

namespace updates::cdc {

const base::Error ErrFileChanged = base::NewError("file changed while it was read");

namespace {

constexpr int64_t kMinChunkFloor = 65536;
constexpr int64_t kMaxChunkCeiling = 8388608;

// A word with its top k bits set (k outside 0..64 is clamped, so odd parameters cannot
// reach an undefined shift).
constexpr uint64_t TopBits(int k) {
  if (k <= 0) return 0;
  if (k >= 64) return ~uint64_t{0};
  return ~uint64_t{0} << (64 - k);
}

// A parameter as a buffer length; negative values count as 0 (check() refuses them).
size_t AsSize(int64_t v) {
  if (v <= 0) return 0;
  if (static_cast<uint64_t>(v) > std::numeric_limits<size_t>::max()) return std::numeric_limits<size_t>::max();
  return static_cast<size_t>(v);
}

// Feeds p[i..end) into the fingerprint fp, byte by byte:
//   fp = (fp << 1) + gear[p[i]]  (mod 2^64);  a cut after byte i when (fp & mask) == 0.
// Returns the length up to and including that byte, or 0 when no byte in the range cuts
// (fp then holds the fingerprint after p[end - 1]).
//
// This is the hot loop of every local hash. One step per byte makes a dependency chain of
// a shift and an add through fp; four bytes at a time shorten it to one shift and one add
// per four bytes, since the k-th fingerprint of a group is (fp << k) plus a sum of shifted
// gear values that does not depend on fp. Every one of the four is still tested, in order,
// so the cut points are exactly those of the one-byte rule.
inline size_t Scan(const uint64_t* __restrict gear, const uint8_t* __restrict p, size_t i, size_t end, uint64_t mask,
                   uint64_t& fp) {
  uint64_t h = fp;
  for (; i + 4 <= end; i += 4) {
    const uint64_t a = gear[p[i]];
    const uint64_t b = gear[p[i + 1]];
    const uint64_t c = gear[p[i + 2]];
    const uint64_t d = gear[p[i + 3]];
    const uint64_t t2 = (a << 1) + b;
    const uint64_t t3 = (t2 << 1) + c;
    const uint64_t t4 = (t3 << 1) + d;
    const uint64_t h1 = (h << 1) + a;
    const uint64_t h2 = (h << 2) + t2;
    const uint64_t h3 = (h << 3) + t3;
    const uint64_t h4 = (h << 4) + t4;
    if ((h1 & mask) == 0) return i + 1;
    if ((h2 & mask) == 0) return i + 2;
    if ((h3 & mask) == 0) return i + 3;
    if ((h4 & mask) == 0) return i + 4;
    h = h4;
  }
  for (; i < end; ++i) {
    h = (h << 1) + gear[p[i]];
    if ((h & mask) == 0) return i + 1;
  }
  fp = h;
  return 0;
}

}  // namespace

const std::array<uint64_t, 256>& Gear() {
  static const std::array<uint64_t, 256> table = [] {
    std::array<uint64_t, 256> t{};
    std::string seed = "velmora-fastcdc-v1";
    seed.push_back('\0');
    for (int i = 0; i < 256; ++i) {
      seed.back() = static_cast<char>(i);
      base::Sha256Digest d = base::Sha256(seed);
      uint64_t v = 0;
      for (int k = 0; k < 8; ++k) v = (v << 8) | d[k];  // big-endian
      t[i] = v;
    }
    return t;
  }();
  return table;
}

base::Error Params::check() const {
  bool ok = Min >= kMinChunkFloor && Avg >= Min && Max >= Avg && Max <= kMaxChunkCeiling &&
            std::has_single_bit(static_cast<uint64_t>(Avg));
  if (ok) return {};
  return base::NewError(fmt::format("bad chunking parameters {}/{}/{}", Min, Avg, Max));
}

base::Result<Params> FromManifest(std::string_view alg, int64_t min, int64_t avg, int64_t max) {
  if (alg != "fastcdc-v1") return base::NewError("unsupported chunking " + base::Quote(alg));
  Params p{min, avg, max};
  BASE_TRY(p.check());
  return p;
}

namespace {

// The masks of the cut rule: the one with more bits (harder to meet) before Avg bytes, the
// one with fewer after.
struct Masks {
  uint64_t before_avg, after_avg;
};
Masks MasksOf(int64_t avg) {
  const int b = avg > 0 ? std::bit_width(static_cast<uint64_t>(avg)) - 1 : 0;
  return {TopBits(b + 2), TopBits(b - 2)};
}

}  // namespace

// The cut of one span is the streaming cutter fed the span at once: a chunk that does not
// end inside it (no boundary, fewer than Max bytes) ends with it.
size_t Params::Cut(std::span<const uint8_t> data) const {
  internal::Cutter cutter(*this);
  const size_t at = cutter.Feed(data);
  return at != 0 ? at : data.size();
}

namespace internal {

Cutter::Cutter(const Params& params)
    : min_(AsSize(params.Min)), avg_(AsSize(params.Avg)), max_(AsSize(params.Max)), gear_(Gear().data()) {
  const Masks m = MasksOf(params.Avg);
  mask_s_ = m.before_avg;
  mask_l_ = m.after_avg;
}

size_t Cutter::Feed(std::span<const uint8_t> data) {
  const size_t n = data.size();
  // The first Min bytes of a chunk never enter the fingerprint.
  size_t i = std::min(min_ - std::min(pos_, min_), n);
  pos_ += i;
  // Then the bytes before Avg are tested with the small mask, those up to Max with the
  // large one.
  for (auto [until, mask] : {std::pair{avg_, mask_s_}, std::pair{max_, mask_l_}}) {
    if (i == n || pos_ >= until) continue;
    const size_t end = i + std::min(until - pos_, n - i);
    if (size_t at = Scan(gear_, data.data(), i, end, mask, fp_)) {
      pos_ = 0;
      fp_ = 0;
      return at;
    }
    pos_ += end - i;
    i = end;
  }
  if (pos_ < max_) return 0;
  pos_ = 0;  // Max bytes without a boundary: the chunk ends at Max
  fp_ = 0;
  return i;
}

base::Result<size_t> ReadSome(Reader& r, std::span<uint8_t> buf) {
  size_t n = BASE_TRY(r.Read(buf));
  if (n > buf.size()) return base::NewError(fmt::format("reader returned {} bytes into a buffer of {}", n, buf.size()));
  return n;
}

}  // namespace internal

Chunker::Chunker(Reader& r, const Params& params)
    : r_(r), params_(params), max_(AsSize(params.Max)), cap_(2 * max_), buf_(internal::NewBuffer(cap_)) {}

base::Error Chunker::Fill() {
  if (start_ != 0 && cap_ - end_ < max_) {
    std::memmove(buf_.get(), buf_.get() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  while (end_ - start_ < max_ && !eof_) {
    size_t n = BASE_TRY(internal::ReadSome(r_, {buf_.get() + end_, cap_ - end_}));
    if (n == 0) {
      eof_ = true;
    } else {
      end_ += n;
    }
  }
  return {};
}

base::Result<std::span<const uint8_t>> Chunker::Next() {
  if (end_ - start_ < max_ && !eof_) BASE_TRY(Fill());
  if (start_ == end_) return std::span<const uint8_t>();
  // Valid parameters never cut 0 bytes; the floor keeps a bad Max from spinning forever.
  size_t len = std::max<size_t>(params_.Cut({buf_.get() + start_, end_ - start_}), 1);
  std::span<const uint8_t> chunk(buf_.get() + start_, len);
  start_ += len;
  return chunk;
}

}  // namespace updates::cdc
