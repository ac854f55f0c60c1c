#include "launcher/app/ui/image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "base/parallel.h"
#include "launcher/app/ui/color.h"

namespace ui {

Picture Picture::Sized(int w, int h) {
  Picture p;
  if (w <= 0 || h <= 0) return p;
  p.W = w;
  p.H = h;
  p.Pix.assign(size_t(w) * h * 4, 0);
  return p;
}

Rect CoverSrcRect(int srcW, int srcH, int dstW, int dstH, double ax, double ay) {
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return R(0, 0, srcW, srcH);
  double aspect = double(dstW) / dstH;
  if (double(srcW) / srcH > aspect) {
    double w = aspect * srcH;
    return R((srcW - w) * ax, 0, w, srcH);
  }
  double h = srcW / aspect;
  return R(0, (srcH - h) * ay, srcW, h);
}

namespace {

// For each output position, the source taps it reads and their weights (summing to 1).
struct Contributions {
  std::vector<int> start;   // first source index of output i
  std::vector<int> count;   // number of taps of output i
  std::vector<int> offset;  // index of output i's first weight in weights
  std::vector<float> weights;
  int End(int i) const { return start[i] + count[i]; }  // one past the last tap
};

// A tent filter over the source span [off, off + span) of a source n long, for m outputs;
// its support widens to the scale when shrinking. Every tap lies in 0..n-1, also for a span
// reaching past the source (n >= 1).
Contributions Contribute(int n, double off, double span, int m) {
  Contributions c;
  c.start.resize(m);
  c.count.resize(m);
  c.offset.resize(m);
  double scale = span / m;
  double support = std::max(1.0, scale);
  std::vector<double> taps;
  for (int i = 0; i < m; ++i) {
    double centre = scale * (i + 0.5) + off - 0.5;
    int lo = std::clamp(int(std::floor(centre - support + 1)), 0, n - 1);
    int hi = std::max(lo, std::min(int(std::ceil(centre + support - 1)), n - 1));
    taps.clear();
    double sum = 0;
    for (int j = lo; j <= hi; ++j) {
      double weight = std::max(0.0, 1 - std::abs(j - centre) / support);
      taps.push_back(float(weight));
      sum += weight;
    }
    if (sum == 0) {
      taps[0] = 1;
      sum = 1;
    }
    c.start[i] = lo;
    c.count[i] = hi - lo + 1;
    c.offset[i] = int(c.weights.size());
    for (double weight : taps) c.weights.push_back(float(weight / sum));
  }
  return c;
}

// Runs fn over the rows [0, n) of a picture w pixels wide, cut into bands of whole rows, on
// up to four threads: rows are independent in both passes, so the result is the same as
// one thread's, to the bit. A band is at least a quarter million pixels: below that a
// thread costs more to start (milliseconds under Wine) than it saves.
void ForRowBands(int n, int w, const std::function<void(int lo, int hi)>& fn) {
  constexpr int64_t kMinBandPixels = 256 * 1024;
  const int workers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
  const int bands = static_cast<int>(std::clamp<int64_t>(int64_t{n} * std::max(w, 1) / kMinBandPixels, 1, workers * 2));
  if (bands == 1) {
    fn(0, n);
    return;
  }
  auto band = [&](const base::Context&, size_t i, size_t) -> base::Error {
    fn(static_cast<int>(int64_t{n} * int64_t(i) / bands), static_cast<int>(int64_t{n} * int64_t(i + 1) / bands));
    return {};
  };
  // The items cannot fail and the background context never ends.
  (void)base::ParallelFor(base::Context::Background(), size_t(bands), size_t(workers), band);
}

}  // namespace

Picture ResampleRect(const Picture& src, const Rect& srcRect, int w, int h) {
  Picture out = Picture::Sized(w, h);
  if (out.Empty() || src.Empty()) return out;  // an empty source gives a transparent result
  Contributions cols = Contribute(src.W, srcRect.X, srcRect.W, w);
  Contributions rows = Contribute(src.H, srcRect.Y, srcRect.H, h);
  const size_t lineFloats = size_t(w) * 4;

  // Horizontal pass of source row sy into floats: the row turned into floats once, not
  // once a tap.
  auto horizontal = [&](int sy, std::vector<float>& srcLine, float* dst) {
    const uint8_t* line = src.At(0, sy);
    for (size_t i = 0; i < srcLine.size(); ++i) srcLine[i] = line[i];
    for (int x = 0; x < w; ++x) {
      const float* weight = cols.weights.data() + cols.offset[x];
      const float* px = srcLine.data() + size_t(cols.start[x]) * 4;
      float r = 0, g = 0, b = 0, a = 0;
      for (int t = 0; t < cols.count[x]; ++t, px += 4) {
        r += px[0] * weight[t];
        g += px[1] * weight[t];
        b += px[2] * weight[t];
        a += px[3] * weight[t];
      }
      dst[x * 4 + 0] = r;
      dst[x * 4 + 1] = g;
      dst[x * 4 + 2] = b;
      dst[x * 4 + 3] = a;
    }
  };
  // Vertical pass of output row y from the horizontal rows of its taps: whole lines at a
  // time, taps in order, so each channel's sum is the same as tap by tap per pixel (the
  // first tap starts the sum: 0 + v·k is v·k).
  auto vertical = [&](int y, const float* first, std::vector<float>& acc) {
    const float* weight = rows.weights.data() + rows.offset[y];
    for (size_t i = 0; i < lineFloats; ++i) acc[i] = first[i] * weight[0];
    for (int t = 1; t < rows.count[y]; ++t) {
      const float* line = first + size_t(t) * lineFloats;
      const float k = weight[t];
      for (size_t i = 0; i < lineFloats; ++i) acc[i] += line[i] * k;
    }
    uint8_t* dst = out.At(0, y);
    for (size_t i = 0; i < lineFloats; ++i) dst[i] = PixelByte(acc[i]);
  };
  // Output rows a few at a time, each few from a small buffer of the source rows they
  // reach, which stays in the cache and is reused: a buffer of every source row in floats
  // would be many times the picture, and filling fresh memory costs more than the sums.
  constexpr int kChunk = 16;
  ForRowBands(h, w, [&](int lo, int hi) {
    std::vector<float> srcLine(size_t(src.W) * 4), acc(lineFloats), mid;
    for (int c0 = lo; c0 < hi; c0 += kChunk) {
      const int c1 = std::min(hi, c0 + kChunk);
      int rowLo = rows.start[c0], rowEnd = rows.End(c0);
      for (int y = c0; y < c1; ++y) {
        rowLo = std::min(rowLo, rows.start[y]);
        rowEnd = std::max(rowEnd, rows.End(y));
      }
      mid.resize(size_t(rowEnd - rowLo) * lineFloats);
      for (int sy = rowLo; sy < rowEnd; ++sy) horizontal(sy, srcLine, mid.data() + size_t(sy - rowLo) * lineFloats);
      for (int y = c0; y < c1; ++y) vertical(y, mid.data() + size_t(rows.start[y] - rowLo) * lineFloats, acc);
    }
  });
  return out;
}

Picture ResizeTo(const Picture& src, int w, int h) { return ResampleRect(src, R(0, 0, src.W, src.H), w, h); }

Picture ResizeCover(const Picture& src, int w, int h, double ax, double ay) {
  return ResampleRect(src, CoverSrcRect(src.W, src.H, w, h, ax, ay), w, h);
}

Picture ResizeCoverZoom(const Picture& src, int w, int h, double zoom, double ax, double ay) {
  if (zoom <= 1) return ResizeCover(src, w, h, ax, ay);
  Rect cover = CoverSrcRect(src.W, src.H, w, h, 0.5, 0.5);
  double zw = cover.W / zoom, zh = cover.H / zoom;
  return ResampleRect(src, R(cover.X + ax * (cover.W - zw), cover.Y + ay * (cover.H - zh), zw, zh), w, h);
}

std::vector<uint8_t> ToPARGB(Picture&& src) {
  std::vector<uint8_t> out = std::move(src.Pix);
  src = Picture();
  // Red and blue trade places a pixel at a time, as one little-endian word: the bytes one
  // by one cost several times as much over a window-sized layer.
  uint8_t* px = out.data();
  for (size_t i = 0; i + 3 < out.size(); i += 4) {
    uint32_t v;
    std::memcpy(&v, px + i, 4);
    v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
    std::memcpy(px + i, &v, 4);
  }
  return out;
}

std::vector<uint8_t> ToPARGB(const Picture& src) { return ToPARGB(Picture(src)); }

PARGBPicture PreparePARGB(Picture&& src) {
  PARGBPicture out{.W = src.W, .H = src.H};
  out.Pix = ToPARGB(std::move(src));
  for (size_t i = 3; i < out.Pix.size() && out.Opaque; i += 4) out.Opaque = out.Pix[i] == 255;
  return out;
}

}  // namespace ui
