#include "launcher/app/ui/warp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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

}  // namespace

void WarpRows(uint8_t* dst, int w, int h, const uint8_t* src, int sw, int sh, double offX, double offY, double dw,
              double dh, int y0, int y1) {
  y0 = std::max(y0, 0);
  y1 = std::min(y1, h);
  if (w < 1 || h < 1 || sw < 1 || sh < 1 || dw <= 0 || dh <= 0 || y0 >= y1) return;

  std::vector<int> colX(static_cast<size_t>(w));
  std::vector<uint32_t> colF(static_cast<size_t>(w));
  const double kx = sw / dw;
  for (int x = 0; x < w; ++x) {
    double sx = std::clamp(kx * (x + 0.5 - offX) - 0.5, 0.0, double(sw - 1));
    colX[size_t(x)] = pairStart(sx, sw, colF[size_t(x)]);
  }
  const int lo = colX.front(), hi = std::min(sw, colX.back() + 2);

  // One blended source row; entry hi repeats hi − 1 for the pair of the last column.
  std::vector<uint32_t> row(size_t(sw) + 1);
  const size_t srcStride = 4 * size_t(sw), dstStride = 4 * size_t(w);
  const double ky = sh / dh;
  for (int y = y0; y < y1; ++y) {
    double sy = std::clamp(ky * (y + 0.5 - offY) - 0.5, 0.0, double(sh - 1));
    uint32_t fy;
    const int r0 = pairStart(sy, sh, fy);
    const uint8_t* upper = src + size_t(r0) * srcStride;
    const uint8_t* lower = sh > 1 ? upper + srcStride : upper;
    for (int k = lo; k < hi; ++k) row[size_t(k)] = blend2(load(upper + 4 * size_t(k)), load(lower + 4 * size_t(k)), fy);
    row[size_t(hi)] = row[size_t(hi) - 1];

    uint8_t* out = dst + size_t(y) * dstStride;
    for (int x = 0; x < w; ++x) {
      const size_t at = size_t(colX[size_t(x)]);
      uint32_t px = blend2(row[at], row[at + 1], colF[size_t(x)]) | 0xFF000000u;
      std::memcpy(out + 4 * size_t(x), &px, 4);
    }
  }
}

}  // namespace ui
