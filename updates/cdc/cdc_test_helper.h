// Test support for the chunker's tests: reproducible data, readers that split or break a
// stream, and a plain reference chunker to compare against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/error.h"
#include "updates/cdc/cdc.h"

namespace updates::cdc::testutil {

// splitmix64 bytes (each output word little-endian): the same generator the expected cut
// points of the tests were computed from.
inline std::vector<uint8_t> SplitMix(size_t n, uint64_t seed) {
  std::vector<uint8_t> out(n);
  uint64_t s = seed;
  for (size_t i = 0; i < n; i += 8) {
    s += 0x9E3779B97F4A7C15ull;
    uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    for (size_t k = 0; k < 8 && i + k < n; ++k) out[i + k] = static_cast<uint8_t>(z >> (8 * k));
  }
  return out;
}

// How a reader splits a stream into reads.
struct Split {
  std::string name;
  size_t max_read = 0;    // 0: as much as asked for
  uint64_t random = 0;    // non-zero: each read is 1..max_read bytes, from this seed
};

inline std::vector<Split> Splits() {
  return {{"one read", 0, 0}, {"4093-byte reads", 4093, 0}, {"random 1..64", 64, 1}, {"random 1..700000", 700000, 2}};
}

// Serves data in reads shaped by a Split; fails with `fail` once `fail_at` bytes are served.
class MemReader : public Reader {
 public:
  MemReader(std::span<const uint8_t> data, Split split = {}) : data_(data), split_(split), rng_(split.random) {}

  void FailAt(size_t at, base::Error err) {
    fail_at_ = at;
    fail_ = std::move(err);
  }
  // Called once before the read with this 0-based number.
  void BeforeRead(int n, std::function<void()> hook) {
    hook_at_ = n;
    hook_ = std::move(hook);
  }
  void SetData(std::span<const uint8_t> data) { data_ = data; }

  base::Result<size_t> Read(std::span<uint8_t> buf) override {
    if (reads_++ == hook_at_ && hook_) hook_();
    if (fail_.failed() && pos_ >= fail_at_) return fail_;
    size_t n = std::min(buf.size(), data_.size() - std::min(pos_, data_.size()));
    if (fail_.failed()) n = std::min(n, fail_at_ - pos_);
    if (split_.max_read != 0) {
      size_t cap = split_.max_read;
      if (split_.random != 0) {
        rng_ = rng_ * 6364136223846793005ull + 1442695040888963407ull;
        cap = 1 + static_cast<size_t>((rng_ >> 33) % split_.max_read);
      }
      n = std::min(n, cap);
    }
    std::copy_n(data_.data() + pos_, n, buf.data());
    pos_ += n;
    return n;
  }

 private:
  std::span<const uint8_t> data_;
  Split split_;
  uint64_t rng_;
  size_t pos_ = 0;
  size_t fail_at_ = 0;
  base::Error fail_;
  int reads_ = 0;
  int hook_at_ = -1;
  std::function<void()> hook_;
};

// The cut rule written out plainly, one byte at a time, with its own gear table.
inline size_t RefCut(std::span<const uint8_t> d, size_t min, size_t avg, size_t max) {
  static const std::vector<uint64_t> gear = [] {
    std::vector<uint64_t> g;
    for (int i = 0; i < 256; ++i) {
      std::string in = std::string("velmora-fastcdc-v1") + static_cast<char>(i);
      base::Sha256Digest h = base::Sha256(in);
      uint64_t v = 0;
      for (int k = 0; k < 8; ++k) v = v * 256 + h[k];
      g.push_back(v);
    }
    return g;
  }();
  size_t n = d.size();
  if (n <= min) return n;
  int bits = 0;
  while ((size_t{1} << (bits + 1)) <= avg) ++bits;
  uint64_t mask_s = ~0ull << (64 - (bits + 2));
  uint64_t mask_l = ~0ull << (64 - (bits - 2));
  size_t limit = std::min(max, n);
  size_t normal = std::min(avg, limit);
  uint64_t fp = 0;
  for (size_t i = min; i < limit; ++i) {
    fp = fp * 2 + gear[d[i]];
    if ((fp & (i < normal ? mask_s : mask_l)) == 0) return i + 1;
  }
  return limit;
}

inline std::vector<size_t> RefChunks(std::span<const uint8_t> d, const Params& p) {
  std::vector<size_t> out;
  size_t pos = 0;
  while (pos < d.size()) {
    size_t len = RefCut(d.subspan(pos, std::min<size_t>(p.Max, d.size() - pos)), p.Min, p.Avg, p.Max);
    out.push_back(len);
    pos += len;
  }
  return out;
}

}  // namespace updates::cdc::testutil
