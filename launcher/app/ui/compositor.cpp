#include "launcher/app/ui/compositor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "launcher/app/ui/blend.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ui {
namespace {

// The alpha bytes of the four pixels at p that equal v, as bits 3, 7, 11 and 15.
inline unsigned alphaEq4(const uint8_t* p, uint8_t v) {
#if defined(__SSE2__)
  const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(px, _mm_set1_epi8(char(v))))) & 0x8888u;
#else
  return (p[3] == v ? 0x8u : 0u) | (p[7] == v ? 0x80u : 0u) | (p[11] == v ? 0x800u : 0u) | (p[15] == v ? 0x8000u : 0u);
#endif
}

// Sixteen pixels at a time: whether every one's alpha is v (allAlpha16), or none is 0 or 255
// (translucent16). Without SSE2 the answer is always no, and the callers go four at a time.
#if defined(__SSE2__)
// The bytes of the sixteen pixels that equal v's, anded (all) or ored across the four
// registers: the alpha bytes' lanes answer for every pixel or for any pixel of a column.
inline __m128i alphaEqMask16(const uint8_t* p, __m128i v, bool all) {
  __m128i m[4];
  for (int i = 0; i < 4; ++i) m[i] = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), v);
  return all ? _mm_and_si128(_mm_and_si128(m[0], m[1]), _mm_and_si128(m[2], m[3]))
             : _mm_or_si128(_mm_or_si128(m[0], m[1]), _mm_or_si128(m[2], m[3]));
}
inline bool allAlpha16(const uint8_t* p, uint8_t v) {
  return (unsigned(_mm_movemask_epi8(alphaEqMask16(p, _mm_set1_epi8(char(v)), true))) & 0x8888u) == 0x8888u;
}
inline bool translucent16(const uint8_t* p) {
  const __m128i edge =
      _mm_or_si128(alphaEqMask16(p, _mm_setzero_si128(), false), alphaEqMask16(p, _mm_set1_epi8(-1), false));
  return (unsigned(_mm_movemask_epi8(edge)) & 0x8888u) == 0;
}
#else
inline bool allAlpha16(const uint8_t*, uint8_t) { return false; }
inline bool translucent16(const uint8_t*) { return false; }
#endif

// From x on, the first pixel whose alpha is not v (w when none), sixteen and then four
// pixels at a time.
int runOf(const uint8_t* row, int x, int w, uint8_t v) {
  while (x + 16 <= w && allAlpha16(row + 4 * x, v)) x += 16;
  while (x + 4 <= w && alphaEq4(row + 4 * x, v) == 0x8888u) x += 4;
  while (x < w && row[4 * x + 3] == v) ++x;
  return x;
}

// From x on, the first pixel whose alpha is 0 or 255 (w when none), sixteen and then four
// pixels at a time.
int translucentRun(const uint8_t* row, int x, int w) {
  while (x + 16 <= w && translucent16(row + 4 * x)) x += 16;
  for (; x + 4 <= w; x += 4) {
    if (const unsigned edge = alphaEq4(row + 4 * x, 0) | alphaEq4(row + 4 * x, 255)) {
      return x + std::countr_zero(edge) / 4;
    }
  }
  while (x < w && row[4 * x + 3] != 0 && row[4 * x + 3] != 255) ++x;
  return x;
}

// Clear pixels between two runs of a row from which the composite over a layer under copies
// under's pixels instead of reading the layer's: below it the composite's pass costs less
// than a copy of its own.
constexpr int kLongGap = 64;

// n pixels copied. A UI layer's opaque runs are mostly short (a glyph's stroke, a border),
// thousands of them a frame: those go four pixels at a time here rather than through a call
// of the library's copy, which under Wine costs more than the copy itself.
inline void copyPixels(uint8_t* dst, const uint8_t* src, int n) {
  if (n >= 64) {
    std::memcpy(dst, src, 4 * size_t(n));
    return;
  }
  int i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= n; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i)));
#endif
  for (; i < n; ++i) std::memcpy(dst + 4 * i, src + 4 * i, 4);
}

// Adds the run to the row's runs, joined to the last one when it continues it.
void append(std::vector<Span>& runs, Span run) {
  if (run.X0 >= run.X1) return;
  if (!runs.empty() && runs.back().X1 == run.X0 && runs.back().Opaque == run.Opaque) {
    runs.back().X1 = run.X1;
  } else {
    runs.push_back(run);
  }
}

// The runs of the row's pixels x0 up to x1 added to runs. Every stretch, most of a window's
// UI layer, is passed over four pixels at a time.
void scanRuns(const uint8_t* row, int x0, int x1, std::vector<Span>& runs) {
  for (int x = runOf(row, x0, x1, 0); x < x1; x = runOf(row, x, x1, 0)) {
    const bool opaque = row[4 * x + 3] == 255;
    const int end = opaque ? runOf(row, x + 1, x1, 255) : translucentRun(row, x + 1, x1);
    append(runs, Span{x, end, opaque});
    x = end;
  }
}

// A row's handle for the runs; null when there are none.
Spans::Row rowOf(const std::vector<Span>& runs) {
  if (runs.empty()) return nullptr;
  return std::make_shared<const std::vector<Span>>(runs.begin(), runs.end());
}

}  // namespace

Spans ComputeSpans(const uint8_t* pix, int stride, int w, int h, base::BandPool* bands) {
  Spans spans;
  spans.Rows.resize(size_t(std::max(h, 0)));
  base::BandPool::Rows(bands, h, w, [&](int y0, int y1) {
    std::vector<Span> runs;
    for (int y = y0; y < y1; ++y) {
      runs.clear();
      scanRuns(pix + size_t(y) * stride, 0, w, runs);
      spans.Rows[size_t(y)] = rowOf(runs);
    }
  });
  return spans;
}

void Spans::UpdateRows(const uint8_t* pix, int stride, int w, const PxRect& r, base::BandPool* bands) {
  const int y0 = std::max(r.Y, 0), y1 = std::min(r.Y + r.H, int(Rows.size()));
  const int x0 = std::max(r.X, 0), x1 = std::min(r.X + r.W, w);
  if (x0 >= x1 || y0 >= y1) return;
  base::BandPool::Rows(bands, y1 - y0, x1 - x0, [&](int from, int to) {
    std::vector<Span> runs;
    for (int y = y0 + from; y < y0 + to; ++y) {
      runs.clear();
      const std::span<const Span> old = RowSpans(size_t(y));
      for (const Span& s : old) {
        if (s.X0 < x0) append(runs, Span{s.X0, std::min(s.X1, x0), s.Opaque});
      }
      scanRuns(pix + size_t(y) * stride, x0, x1, runs);
      for (const Span& s : old) {
        if (s.X1 > x1) append(runs, Span{std::max(s.X0, x1), s.X1, s.Opaque});
      }
      // A repaint mostly leaves a row's runs as they were (a hover changes colours, not
      // where the layer is clear or opaque): the old row is kept then, with no allocation.
      if (!std::ranges::equal(runs, old)) Rows[size_t(y)] = rowOf(runs);
    }
  });
}

void BlendOver(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, const Spans& spans, int x, int y, int w,
               int h, const uint8_t* under) {
  // Rows past the spans have no runs: with a layer under, they take its pixels.
  const int r0 = std::max(0, y), r1 = under != nullptr ? y + h : std::min(int(spans.Rows.size()), y + h);
  for (int r = r0; r < r1; ++r) {
    uint8_t* drow = dst + size_t(r) * dstStride;
    const uint8_t* srow = src + size_t(r) * srcStride;
    const uint8_t* urow = under != nullptr ? under + size_t(r) * dstStride : drow;
    auto px = [](const uint8_t* row, int at) { return reinterpret_cast<const uint32_t*>(row + 4 * size_t(at)); };
    auto copy = [&](const uint8_t* from, int x0, int x1) {
      if (x0 < x1 && from != drow) copyPixels(drow + 4 * size_t(x0), from + 4 * size_t(x0), x1 - x0);
    };
    int done = x;  // the pixels before it are written
    const std::span<const Span> runs =
        size_t(r) < spans.Rows.size() ? spans.RowSpans(size_t(r)) : std::span<const Span>();
    if (under != nullptr && !runs.empty()) {
      // Into another buffer every pixel is written anyway: the runs and the short gaps
      // between them go in one pass, which takes under's pixels where the layer is clear (a
      // call per run costs more than the pixels between them); a long gap is copied from
      // under, the layer's pixels there left unread.
      int from = -1, to = -1;  // the pass so far, from its first run to its last
      auto pass = [&] {
        if (from < to)
          CompositeOver(reinterpret_cast<uint32_t*>(drow + 4 * size_t(from)), px(srow, from), px(urow, from), to - from);
      };
      for (const Span& span : runs) {
        const int a = std::max(span.X0, x), b = std::min(span.X1, x + w);
        if (a >= b) continue;
        if (from < 0 || a - to >= kLongGap) {
          pass();
          copy(urow, from < 0 ? done : to, a);
          from = a;
        }
        to = b;
      }
      pass();
      copy(urow, from < 0 ? done : to, x + w);
      continue;
    }
    for (const Span& span : runs) {
      int a = std::max(span.X0, x), b = std::min(span.X1, x + w);
      if (a >= b) continue;
      copy(urow, done, a);
      if (span.Opaque) {
        copy(srow, a, b);
      } else {
        // The composite is what the frame shows: opaque, whatever alpha was under it (a
        // translucent run holds no clear pixel, so every pixel of it is blended).
        CompositeOver(reinterpret_cast<uint32_t*>(drow + 4 * size_t(a)), px(srow, a), px(urow, a), b - a);
      }
      done = b;
    }
    copy(urow, done, x + w);
  }
}

int64_t Area(std::span<const PxRect> rects) {
  int64_t sum = 0;
  for (const PxRect& r : rects) sum += int64_t(r.W) * r.H;
  return sum;
}

std::vector<PxRect> CellRects(std::span<const PxRect> rects, int W, int H, int cell) {
  std::vector<PxRect> out;
  if (rects.empty() || W < 1 || H < 1) return out;
  int cols = (W + cell - 1) / cell, rows = (H + cell - 1) / cell;
  std::vector<uint8_t> marked(size_t(cols) * rows, 0);
  const PxRect frame{0, 0, W, H};
  int first = rows, last = -1;  // the grid rows marked: only those are scanned
  for (const PxRect& rect : rects) {
    PxRect r = rect.Intersect(frame);
    if (r.W <= 0 || r.H <= 0) continue;
    first = std::min(first, r.Y / cell);
    last = std::max(last, (r.Y + r.H - 1) / cell);
    for (int i = r.Y / cell; i <= (r.Y + r.H - 1) / cell; ++i)
      for (int j = r.X / cell; j <= (r.X + r.W - 1) / cell; ++j) marked[size_t(i) * cols + j] = 1;
  }
  // The runs of the grid row before, as indices into out: a run of this row with the same
  // ends continues that rect downwards instead of starting one.
  std::vector<size_t> above, here;
  for (int i = first; i <= last; ++i) {
    const uint8_t* row = marked.data() + size_t(i) * cols;
    const int top = i * cell, bottom = std::min(H, (i + 1) * cell);
    size_t a = 0;  // the first run above that may still meet this row's
    here.clear();
    for (int n = 0; n < cols;) {
      if (!row[n]) {
        ++n;
        continue;
      }
      int k = n + 1;
      while (k < cols && row[k]) ++k;
      const int left = n * cell, right = std::min(W, k * cell);
      while (a < above.size() && out[above[a]].X < left) ++a;
      if (a < above.size() && out[above[a]].X == left && out[above[a]].X + out[above[a]].W == right) {
        out[above[a]].H = bottom - out[above[a]].Y;
        here.push_back(above[a]);
      } else {
        here.push_back(out.size());
        out.push_back(PxRect{left, top, right - left, bottom - top});
      }
      n = k;
    }
    above.swap(here);
  }
  return out;
}

void Compositor::Reset(int w, int h) {
  w_ = w;
  h_ = h;
  boxes_.clear();
  full_ = false;
  dirty_.clear();
}

PxRect Compositor::clampRect(PxRect r) const { return r.Intersect(PxRect{0, 0, w_, h_}); }

void Compositor::composeRect(std::span<uint8_t> dst, std::span<const uint8_t> bg, std::span<const uint8_t> ui,
                             PxRect r) const {
  r = clampRect(r);
  const size_t bytes = size_t(w_) * size_t(h_) * 4;
  if (r.W <= 0 || r.H <= 0 || dst.size() != bytes || bg.size() != bytes || (!ui.empty() && ui.size() != bytes)) return;
  const size_t stride = 4 * size_t(w_);
  base::BandPool::Rows(bands_, r.H, r.W, [&](int from, int to) {
    for (int y = r.Y + from; y < r.Y + to; ++y) {
      const size_t at = y * stride + 4 * size_t(r.X);
      if (ui.empty()) {
        copyPixels(dst.data() + at, bg.data() + at, r.W);
      } else {
        CompositeOver(reinterpret_cast<uint32_t*>(dst.data() + at), reinterpret_cast<const uint32_t*>(ui.data() + at),
                      reinterpret_cast<const uint32_t*>(bg.data() + at), r.W);
      }
    }
  });
}

void Compositor::Restore(std::span<uint8_t> dst, std::span<const uint8_t> bg, std::span<const uint8_t> ui,
                         std::span<const PxRect> rects) {
  dirty_.clear();
  for (const PxRect& box : boxes_) {
    composeRect(dst, bg, ui, box);
    dirty_.push_back(box);
  }
  for (const PxRect& r : rects) {
    if (r.W <= 0 || r.H <= 0) continue;
    composeRect(dst, bg, ui, r);
    dirty_.push_back(r);
  }
  boxes_.clear();
  full_ = false;
}

void Compositor::RestoreHeld(std::span<uint8_t> dst, std::span<const uint8_t> bg, std::span<const uint8_t> ui,
                             std::span<const PxRect> rects) {
  for (const PxRect& r : rects) composeRect(dst, bg, ui, r);
  dirty_.assign(1, PxRect{0, 0, w_, h_});
  boxes_.clear();
  full_ = true;
}

void Compositor::ComposeWhole(std::span<uint8_t> dst, std::span<const uint8_t> bg, std::span<const uint8_t> ui,
                              const Spans& spans) {
  boxes_.clear();
  dirty_.assign(1, PxRect{0, 0, w_, h_});
  full_ = true;
  const size_t stride = 4 * size_t(w_);
  if (dst.size() != stride * h_ || bg.size() != dst.size()) return;
  base::BandPool::Rows(bands_, h_, w_, [&](int from, int to) {
    if (!ui.empty()) {
      // Each pixel written once: the background where the layer is clear, the layer where it
      // is opaque, the two blended between.
      BlendOver(dst.data(), int(stride), ui.data(), int(stride), spans, 0, from, w_, to - from, bg.data());
    } else {
      std::memcpy(dst.data() + from * stride, bg.data() + from * stride, (to - from) * stride);
    }
  });
}

bool Compositor::hiddenBox(std::span<const uint8_t> ui, const PxRect& box) const {
  const size_t stride = 4 * size_t(w_);
  for (int y = box.Y; y < box.Y + box.H; ++y)
    if (runOf(ui.data() + y * stride, box.X, box.X + box.W, 255) < box.X + box.W) return false;
  return true;
}

void Compositor::drawDots(std::span<uint8_t> dst, std::span<const uint8_t> bg, std::span<const uint8_t> ui,
                          std::span<const Dot> dots, double scale, std::span<const PxRect> clip) {
  const bool clipped = !clip.empty();
  const size_t stride = 4 * size_t(w_);
  std::array<double, kMaxDotBox> cov;
  // Edges limited to the frame before they become integers.
  auto edge = [](double v, int hi) { return v <= 0 ? 0 : (v >= hi ? hi : int(v)); };
  for (const Dot& dot : dots) {
    const double cx = dot.X * scale, cy = dot.Y * scale, r = dot.R * scale;
    const int x0 = edge(std::floor(cx - r - 1), w_), y0 = edge(std::floor(cy - r - 1), h_);
    const int x1 = edge(std::ceil(cx + r + 1), w_), y1 = edge(std::ceil(cy + r + 1), h_);
    const int bw = x1 - x0, bh = y1 - y0;
    if (bw < 1 || bh < 1 || bw * bh > kMaxDotBox) continue;
    if (clipped && std::none_of(clip.begin(), clip.end(), [&](const PxRect& c) {
          return x0 < c.X + c.W && c.X < x1 && y0 < c.Y + c.H && c.Y < y1;
        }))
      continue;

    const PxRect box{x0, y0, bw, bh};
    // Wholly behind opaque UI a dot changes no pixel: its coverage goes uncomputed, and its
    // box counts as drawn when the plain sum over it would not be 0. That sum is above 0 just
    // when the pixel nearest the centre covers some of it (the cover only grows toward the
    // centre, in floating point too): the nearest column and row are among the three around
    // the centre's.
    if (hiddenBox(ui, box)) {
      auto nearest = [](double c, int lo, int hi) { return std::clamp(int(std::floor(c - 0.5)), lo, hi - 1); };
      const int nx = nearest(cx, x0, x1), ny = nearest(cy, y0, y1);
      bool covers = false;
      for (int y = std::max(ny - 1, y0); y <= std::min(ny + 1, y1 - 1) && !covers; ++y)
        for (int x = std::max(nx - 1, x0); x <= std::min(nx + 1, x1 - 1) && !covers; ++x) {
          double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
          covers = std::clamp(0.5 + r - std::sqrt(dx * dx + dy * dy), 0.0, 1.0) > 0;
        }
      if (covers) (clipped ? dirty_ : boxes_).push_back(box);
      continue;
    }

    double sum = 0;
    for (int y = y0, i = 0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x, ++i) {
        double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        double v = std::clamp(0.5 + r - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
        cov[size_t(i)] = v;
        sum += v;
      }
    }
    if (sum <= 0) continue;
    // A dot smaller than a pixel must not weigh more than its area.
    const double k = std::min(1.0, std::numbers::pi * r * r / sum);
    const double alpha = dot.C.Alpha() / 255.0 * k;
    const double channel[3] = {double(dot.C.ARGB & 0xFF), double((dot.C.ARGB >> 8) & 0xFF),
                               double((dot.C.ARGB >> 16) & 0xFF)};
    for (int y = y0, i = 0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x, ++i) {
        const double t = cov[size_t(i)] * alpha;
        if (t <= 0) continue;
        const size_t at = y * stride + 4 * size_t(x);
        const unsigned u = ui[at + 3];
        if (u == 255) continue;  // behind opaque UI
        for (int c = 0; c < 3; ++c) {
          double m = bg[at + c] * (1 - t) + channel[c] * t;
          dst[at + c] = uint8_t(ui[at + c] + m * (255 - u) / 255 + 0.5);
        }
        dst[at + 3] = 255;
      }
    }
    (clipped ? dirty_ : boxes_).push_back(box);
  }
}

void Compositor::Grains(std::span<uint8_t> dst, std::span<const uint8_t> bg, std::span<const uint8_t> ui,
                        std::span<const Dot> dots, double scale) {
  drawDots(dst, bg, ui, dots, scale, {});
  if (!full_) dirty_.insert(dirty_.end(), boxes_.begin(), boxes_.end());
}

void Compositor::Patch(std::span<uint8_t> dst, std::span<const uint8_t> bg, std::span<const uint8_t> ui,
                       std::span<const Dot> dots, double scale, std::span<const PxRect> rects) {
  dirty_.clear();
  for (const PxRect& rect : rects) {
    PxRect r = clampRect(rect);
    if (r.W <= 0 || r.H <= 0) continue;
    composeRect(dst, bg, ui, r);
    dirty_.push_back(r);
  }
  if (dirty_.empty()) return;
  // The clip list is a copy: drawing appends the dots' boxes to Dirty.
  const std::vector<PxRect> clip = dirty_;
  drawDots(dst, bg, ui, dots, scale, clip);
}

}  // namespace ui
