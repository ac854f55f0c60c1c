#include "launcher/app/ui/warp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "launcher/app/ui/blend.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__)
#include <immintrin.h>
#define UI_WARP_AVX2 1
#endif
#endif

namespace ui {
namespace {

// Two channels per operation: a pixel is spread into the lanes of bytes 0 and 2 and of
// bytes 1 and 3, 16 bits a channel. A channel times at most 256, plus the rounding 128,
// stays below 65536, so the lanes never carry into each other.
constexpr uint32_t kLanes = 0x00FF00FF;
constexpr uint32_t kHalf = 0x00800080;

inline uint32_t load(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// (a·(256 − f) + b·f + 128) >> 8 of every channel.
inline uint32_t blend2(uint32_t a, uint32_t b, uint32_t f) {
  const uint32_t g = 256 - f;
  uint32_t even = (((a & kLanes) * g + (b & kLanes) * f + kHalf) >> 8) & kLanes;
  uint32_t odd = ((((a >> 8) & kLanes) * g + ((b >> 8) & kLanes) * f + kHalf) >> 8) & kLanes;
  return even | (odd << 8);
}

// The lower of the two source pixels around the position p of a source n pixels long
// (p already limited to 0..n − 1), and the fraction toward the next one in 256ths. The
// last pixel is reached as the far end of the pair before it, so the next one is never
// past the picture.
inline int pairStart(double p, int n, uint32_t& frac) {
  int i = int(std::floor(p));
  if (i >= n - 1) i = std::max(0, n - 2);
  frac = uint32_t((p - i) * 256 + 0.5);
  return i;
}

#if defined(__SSE2__)
// blend2 four pixels at a time, with the same arithmetic: each channel widened to 16 bits,
// a·(256 − f) + b·f + 128 stays below 65536 (the two weights add up to 256), then >> 8.

// row[k] = blend2(upper[k], lower[k], f) for k from lo in steps of four while four fit
// before hi; the first k left to do.
int blendRows4(uint32_t* row, const uint8_t* upper, const uint8_t* lower, uint32_t f, int lo, int hi) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  const __m128i fw = _mm_set1_epi16(static_cast<int16_t>(f)), gw = _mm_set1_epi16(static_cast<int16_t>(256 - f));
  int k = lo;
  for (; k + 4 <= hi; k += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + 4 * size_t(k)));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + 4 * size_t(k)));
    auto mix = [&](__m128i a16, __m128i b16) {
      return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a16, gw), _mm_mullo_epi16(b16, fw)), half), 8);
    };
    const __m128i low = mix(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i high = mix(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + k), _mm_packus_epi16(low, high));
  }
  return k;
}

// out[x] = blend2(row[at], row[at + 1], frac[x]) with alpha 255, at = colX[x], for x from 0
// in steps of four while four fit before w; the first x left to do. The pairs of two pixels
// are interleaved by two loads and one unpack, and their channels meet the weights, kept
// four lanes a pixel in frac4, in 16-bit multiplies.
int blendColumns4(uint8_t* out, const uint32_t* row, const int* colX, const uint16_t* frac4, int w) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128), whole = _mm_set1_epi16(256);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  // Pixels x and x + 1: (a·(256 − f) + b·f + 128) >> 8 in the 16-bit lanes of each.
  auto two = [&](int x) {
    const __m128i p0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + colX[x]));
    const __m128i p1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + colX[x + 1]));
    const __m128i pairs = _mm_unpacklo_epi32(p0, p1);  // a0 a1 b0 b1
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frac4 + 4 * size_t(x)));
    const __m128i a = _mm_mullo_epi16(_mm_unpacklo_epi8(pairs, zero), _mm_sub_epi16(whole, f));
    const __m128i b = _mm_mullo_epi16(_mm_unpackhi_epi8(pairs, zero), f);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, b), half), 8);
  };
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    const __m128i px = _mm_packus_epi16(two(x), two(x + 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * size_t(x)), _mm_or_si128(px, alpha));
  }
  return x;
}
#endif

#ifdef UI_WARP_AVX2
// blendRows4 and blendColumns4 eight pixels at a time (AVX2, where WideKernels says so), with
// the same arithmetic in each 128-bit half; the first k or x left to do.
#define UI_AVX2 __attribute__((target("avx2")))

// (a·g + b·f + 128) >> 8 in each 16-bit lane.
UI_AVX2 inline __m256i mix8(__m256i a16, __m256i b16, __m256i g, __m256i f) {
  return _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a16, g), _mm256_mullo_epi16(b16, f)), _mm256_set1_epi16(128)),
      8);
}

UI_AVX2 int blendRows8(uint32_t* row, const uint8_t* upper, const uint8_t* lower, uint32_t f, int lo, int hi) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i fw = _mm256_set1_epi16(static_cast<int16_t>(f)), gw = _mm256_set1_epi16(static_cast<int16_t>(256 - f));
  int k = lo;
  for (; k + 8 <= hi; k += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + 4 * size_t(k)));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + 4 * size_t(k)));
    const __m256i low = mix8(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), gw, fw);
    const __m256i high = mix8(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), gw, fw);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + k), _mm256_packus_epi16(low, high));
  }
  return k;
}

// The two source pixels of columns at and at + 1: a0 a1 b0 b1.
UI_AVX2 inline __m128i columnPairs(const uint32_t* row, const int* colX, int at) {
  const __m128i p0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + colX[at]));
  const __m128i p1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + colX[at + 1]));
  return _mm_unpacklo_epi32(p0, p1);
}

// Pixels x to x + 3 in 16-bit lanes, x and x + 1 in the low half, x + 2 and x + 3 in the high.
UI_AVX2 inline __m256i fourColumns(const uint32_t* row, const int* colX, const uint16_t* frac4, int x) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i both =
      _mm256_inserti128_si256(_mm256_castsi128_si256(columnPairs(row, colX, x)), columnPairs(row, colX, x + 2), 1);
  const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frac4 + 4 * size_t(x)));
  return mix8(_mm256_unpacklo_epi8(both, zero), _mm256_unpackhi_epi8(both, zero),
              _mm256_sub_epi16(_mm256_set1_epi16(256), f), f);
}

UI_AVX2 int blendColumns8(uint8_t* out, const uint32_t* row, const int* colX, const uint16_t* frac4, int w) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    // The pack gives x, x + 1, x + 4, x + 5 | x + 2, x + 3, x + 6, x + 7: pairs put in order.
    const __m256i px = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(fourColumns(row, colX, frac4, x), fourColumns(row, colX, frac4, x + 4)), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * size_t(x)), _mm256_or_si256(px, alpha));
  }
  return x;
}
#undef UI_AVX2
#endif

}  // namespace

void WarpRows(uint8_t* dst, int w, int h, const uint8_t* src, int sw, int sh, double offX, double offY, double dw,
              double dh, int y0, int y1) {
  if (std::max(y0, 0) >= std::min(y1, h)) return;
  RowWarp(w, h, src, sw, sh, offX, offY, dw, dh).Rows(dst, y0, y1);
}

RowWarp::RowWarp(int w, int h, const uint8_t* src, int sw, int sh, double offX, double offY, double dw, double dh)
    : w_(w),
      h_(h),
      src_(src),
      sw_(sw),
      sh_(sh),
      offY_(offY),
      ky_(dh > 0 ? sh / dh : 0),
      empty_(w < 1 || h < 1 || sw < 1 || sh < 1 || dw <= 0 || dh <= 0) {
  if (empty_) return;
  colX_.resize(size_t(w));
  colF_.resize(size_t(w));
  colF4_.resize(4 * size_t(w));
  const double kx = sw / dw;
  for (int x = 0; x < w; ++x) {
    double sx = std::clamp(kx * (x + 0.5 - offX) - 0.5, 0.0, double(sw - 1));
    colX_[size_t(x)] = pairStart(sx, sw, colF_[size_t(x)]);
    std::fill_n(colF4_.begin() + 4 * x, 4, uint16_t(colF_[size_t(x)]));
  }
  lo_ = colX_.front();
  hi_ = std::min(sw, colX_.back() + 2);
  row_.resize(size_t(sw) + 1);
}

void RowWarp::Rows(uint8_t* dst, int y0, int y1) { Cols(dst, y0, y1, 0, w_); }

void RowWarp::Cols(uint8_t* dst, int y0, int y1, int x0, int x1) {
  const std::pair<int, int> range{x0, x1};
  Cols(dst, y0, y1, std::span(&range, 1));
}

void RowWarp::Cols(uint8_t* dst, int y0, int y1, std::span<const std::pair<int, int>> ranges) {
  y0 = std::max(y0, 0);
  y1 = std::min(y1, h_);
  if (empty_ || y0 >= y1) return;
  // The ranges limited to the row, the empty ones dropped.
  auto clip = [&](std::pair<int, int> r) { return std::pair(std::max(r.first, 0), std::min(r.second, w_)); };
  int first = w_, last = 0;  // the columns from the first range's start to the last one's end
  for (const auto& r : ranges) {
    const auto [a, b] = clip(r);
    if (a >= b) continue;
    first = std::min(first, a);
    last = std::max(last, b);
  }
  if (first >= last) return;
  const size_t srcStride = 4 * size_t(sw_), dstStride = 4 * size_t(w_);
  // The source pixels of the columns from first to last are blended vertically in one pass
  // for all the ranges; hi repeats the pixel before it where the picture ends there (a
  // one-pixel-wide source pairs it with itself).
  const int lo = colX_[size_t(first)], hi = last == w_ ? hi_ : std::min(sw_, colX_[size_t(last) - 1] + 2);
#ifdef UI_WARP_AVX2
  const bool wide = WideKernels();
#endif
  for (int y = y0; y < y1; ++y) {
    double sy = std::clamp(ky_ * (y + 0.5 - offY_) - 0.5, 0.0, double(sh_ - 1));
    uint32_t fy;
    const int r0 = pairStart(sy, sh_, fy);
    const uint8_t* upper = src_ + size_t(r0) * srcStride;
    const uint8_t* lower = sh_ > 1 ? upper + srcStride : upper;
    int k = lo;
#ifdef UI_WARP_AVX2
    if (wide) k = blendRows8(row_.data(), upper, lower, fy, k, hi);
#endif
#if defined(__SSE2__)
    k = blendRows4(row_.data(), upper, lower, fy, k, hi);
#endif
    for (; k < hi; ++k) row_[size_t(k)] = blend2(load(upper + 4 * size_t(k)), load(lower + 4 * size_t(k)), fy);
    row_[size_t(hi)] = row_[size_t(hi) - 1];

    for (const auto& r : ranges) {
      const auto [x0, x1] = clip(r);
      if (x0 >= x1) continue;
      const int n = x1 - x0;
      const int* colX = colX_.data() + x0;
      const uint32_t* colF = colF_.data() + x0;
      const uint16_t* colF4 = colF4_.data() + 4 * size_t(x0);
      uint8_t* out = dst + size_t(y) * dstStride + 4 * size_t(x0);
      int x = 0;
#ifdef UI_WARP_AVX2
      if (wide) x = blendColumns8(out, row_.data(), colX, colF4, n);
#endif
#if defined(__SSE2__)
      x += blendColumns4(out + 4 * size_t(x), row_.data(), colX + x, colF4 + 4 * size_t(x), n - x);
#endif
      for (; x < n; ++x) {
        const size_t at = size_t(colX[x]);
        uint32_t px = blend2(row_[at], row_[at + 1], colF[x]) | 0xFF000000u;
        std::memcpy(out + 4 * size_t(x), &px, 4);
      }
    }
  }
}

}  // namespace ui
