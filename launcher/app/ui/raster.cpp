#include "launcher/app/ui/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "launcher/app/ui/blend.h"

namespace ui {

float Overlap(int a, float lo, float hi) {
  return std::clamp(std::min(static_cast<float>(a + 1), hi) - std::max(static_cast<float>(a), lo), 0.0f, 1.0f);
}

float Cover(const RoundBox& s, int x, int y) {
  const float box = Overlap(x, s.L, s.R) * Overlap(y, s.T, s.B);
  if (box <= 0 || s.Radius <= 0) return box;
  const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
  const float dx = std::max({s.L + s.Radius - cx, cx - (s.R - s.Radius), 0.0f});
  const float dy = std::max({s.T + s.Radius - cy, cy - (s.B - s.Radius), 0.0f});
  if (dx <= 0 || dy <= 0) return box;
  const float outside = std::sqrt(dx * dx + dy * dy) - s.Radius;
  return std::min(box, std::clamp(0.5f - outside, 0.0f, 1.0f));
}

RowSpan RowOf(const RoundBox& s, int y) {
  RowSpan row;
  row.Cover = Overlap(y, s.T, s.B);
  if (row.Cover <= 0) return row;
  row.X0 = static_cast<int>(std::floor(s.L));
  row.X1 = static_cast<int>(std::ceil(s.R));
  float left = s.L, right = s.R;
  const float cy = static_cast<float>(y) + 0.5f;
  const float dy = std::max({s.T + s.Radius - cy, cy - (s.B - s.Radius), 0.0f});
  if (s.Radius > 0 && dy > 0) {
    row.Corner = true;
    // A row through the corners. Cover gives a pixel all of the row's cover while its
    // centre lies within Radius - 0.5 of the corner's centre, and nothing from Radius + 0.5
    // on: only the pixels between take it pixel by pixel. The bounds keep a thousandth of a
    // pixel to spare, so a pixel at either bound is still worked out by Cover.
    constexpr float kSpare = 1e-3f;
    const float in = s.Radius - 0.5f, out = s.Radius + 0.5f;
    const float reachIn = in > dy ? std::sqrt(in * in - dy * dy) : 0.0f;
    const float reachOut = std::sqrt(std::max(0.0f, out * out - dy * dy));
    left = std::max(left, s.L + s.Radius - reachIn - 0.5f + (reachIn > 0 ? kSpare : 0.0f));
    right = std::min(right, s.R - s.Radius + reachIn + 0.5f - (reachIn > 0 ? kSpare : 0.0f));
    row.X0 = std::max(row.X0, static_cast<int>(std::floor(s.L + s.Radius - reachOut - 0.5f - kSpare)) + 1);
    row.X1 = std::min(row.X1, static_cast<int>(std::ceil(s.R - s.Radius + reachOut - 0.5f + kSpare)));
    row.X1 = std::max(row.X1, row.X0);
  }
  row.A = std::clamp(static_cast<int>(std::ceil(left)), row.X0, row.X1);
  row.B = std::clamp(static_cast<int>(std::floor(right)), row.A, row.X1);
  return row;
}

Color Shade::At(float pixel) const {
  float t = std::clamp((pixel + 0.5f - From) / Length, 0.0f, 1.0f);
  auto channel = [](Color c, int shift) { return static_cast<float>((c.ARGB >> shift) & 0xFF); };
  if (Colors.size() <= 2 || Stops.size() != Colors.size()) {
    // GDI+ mixes the two colours' straight channels, alpha included, at the pixel's centre.
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const float a = channel(C1, shift), b = channel(C2, shift);
      out |= static_cast<uint32_t>(a + (b - a) * t + 0.5f) << shift;
    }
    return Color{out};
  }
  // Between the two stops around the pixel's centre it mixes their premultiplied channels.
  size_t i = 1;
  while (i + 1 < Stops.size() && t > static_cast<float>(Stops[i])) ++i;
  const float s0 = static_cast<float>(Stops[i - 1]), s1 = static_cast<float>(Stops[i]);
  t = s1 > s0 ? std::clamp((t - s0) / (s1 - s0), 0.0f, 1.0f) : 1.0f;
  const Color lo = Colors[i - 1], hi = Colors[i];
  const float la = channel(lo, 24) / 255, ha = channel(hi, 24) / 255;
  const float alpha = la + (ha - la) * t;
  uint32_t out = static_cast<uint32_t>(alpha * 255 + 0.5f) << 24;
  for (int shift = 0; shift < 24 && alpha > 0; shift += 8) {
    const float mixed = channel(lo, shift) * la + (channel(hi, shift) * ha - channel(lo, shift) * la) * t;
    out |= static_cast<uint32_t>(std::min(255.0f, mixed / alpha + 0.5f)) << shift;
  }
  return Color{out};
}

namespace {

// The least pixels of a band of a direct fill or picture: the window's shades and pictures
// and a page's panels go in bands, a widget's stay on the calling thread (under Wine the
// wake-ups cost more than a small fill).
constexpr int64_t kMinRasterBand = 2 * base::BandPool::kMinBandPixels;
// A copy does nothing but move memory, most of it not in the cache (a widget's rect of the
// window-sized vignette): bands of it pay for their wake-up from a widget's size on, each
// core bringing its own rows in.
constexpr int64_t kMinCopyBand = base::BandPool::kMinBandPixels / 2;

// Whether row y lies wholly inside the shape's straight middle: all of the row covered and
// clear of the corners, so that RowOf gives every such row the same span.
bool Middle(const RoundBox& s, int y) {
  const RowSpan row = RowOf(s, y);
  return row.Cover >= 1 && !row.Corner;
}

// Of the rows top to bottom - 1, the first and the last that are Middle for every shape given
// (a null one counts as middle everywhere); first > last when there are none. The middle
// rows of rounded rects are one run of rows: its ends are looked for from either end.
std::pair<int, int> MiddleRows(std::span<const RoundBox* const> shapes, int top, int bottom) {
  auto all = [&](int y) {
    for (const RoundBox* s : shapes) {
      if (s != nullptr && !Middle(*s, y)) return false;
    }
    return true;
  };
  int first = top, last = bottom - 1;
  while (first <= last && !all(first)) ++first;
  while (last >= first && !all(last)) --last;
  return {first, last};
}

// What a row gives pixel x, and whether that holds over a whole segment between the row's
// break points: 0 outside, the row's cover on its constant part, else none (per pixel).
std::optional<float> Constant(const RowSpan& row, int x) {
  if (row.Cover <= 0 || x < row.X0 || x >= row.X1) return 0.0f;
  if (x >= row.A && x < row.B) return row.Cover;
  return std::nullopt;
}

// The colour at alpha (0..255; more counts as 255), premultiplied; 0 for none. The colour's
// own alpha is in alpha already.
uint32_t PixelAt(Color c, int alpha) {
  return alpha <= 0 ? 0 : ScaleChannels(c.ARGB | 0xFF000000u, static_cast<uint32_t>(std::min(alpha, 255)));
}

}  // namespace

PxRect FillArea(const RoundBox& shape, const PxRect& bounds) {
  const int top = std::max(bounds.Y, static_cast<int>(std::floor(shape.T)));
  const int bottom = std::min(bounds.Y + bounds.H, static_cast<int>(std::ceil(shape.B)));
  const int left = std::max(bounds.X, static_cast<int>(std::floor(shape.L)));
  const int right = std::min(bounds.X + bounds.W, static_cast<int>(std::ceil(shape.R)));
  return PxRect{left, top, right - left, bottom - top};
}

void FillShape(const RasterTarget& target, const RasterClip& clip, const RoundBox& outer, const RoundBox* inner,
               Color c, const Shade* shade, base::BandPool* bands) {
  const PxRect area = FillArea(outer, clip.Bounds);
  const int left = area.X, right = area.X + area.W, top = area.Y, bottom = area.Y + area.H;
  if (left >= right || top >= bottom || (shade == nullptr && c.Alpha() == 0)) return;
  const int w = target.W;
  uint32_t* pixels = target.Pixels;
  const RoundBox* round = clip.Round;
  const CoverMask* poly = clip.Polygon;
  const bool perPixel = shade != nullptr && !shade->Vertical;
  // A horizontal shade's colour of each column, worked out once for all the rows.
  std::vector<Color> columns;
  if (perPixel) {
    columns.reserve(static_cast<size_t>(right - left));
    for (int x = left; x < right; ++x) columns.push_back(shade->At(static_cast<float>(x)));
  }
  auto maskAt = [&](int x, int y) {
    const CoverMask& m = *poly;
    const int mx = x - m.X, my = y - m.Y;
    if (mx < 0 || my < 0 || mx >= m.W || my >= m.H) return 0.0f;
    return static_cast<float>(m.A[static_cast<size_t>(my) * m.W + mx]) / 255.0f;
  };
  auto coverAt = [&](int x, int y) {
    const float shape = Cover(outer, x, y) - (inner != nullptr ? Cover(*inner, x, y) : 0.0f);
    return std::max(0.0f, shape) * (round != nullptr ? Cover(*round, x, y) : 1.0f) *
           (poly != nullptr ? maskAt(x, y) : 1.0f);
  };
  // A solid fill's rows outside every corner repeat the row above when their spans do (the
  // rows between a ring's corners, most of an outline's): the blends worked out for one row
  // are replayed on the next, and on the rows in the middle of every shape without
  // working their spans out again.
  struct rowPlan {
    RowSpan outer, inner, clip;
    struct blendRun {
      int X, N;
      uint32_t Pixel;  // premultiplied
    };
    std::vector<blendRun> runs;
    bool ok = false;
    bool middle = false;  // made on a middle row
  };
  const bool solid = shade == nullptr && poly == nullptr;
  const RoundBox* shapes[] = {&outer, inner, round};
  const auto [midFirst, midLast] = solid ? MiddleRows(shapes, top, bottom) : std::pair{0, -1};
  auto fillRow = [&](int y, rowPlan& plan) {
    uint32_t* line = pixels + static_cast<size_t>(y) * w;
    const bool middle = y >= midFirst && y <= midLast;
    if (middle && plan.ok && plan.middle) {
      for (const rowPlan::blendRun& run : plan.runs) BlendSolid(line + run.X, run.N, run.Pixel);
      return;
    }
    Color colour = c;
    float alpha = c.Alpha();
    if (shade != nullptr && shade->Vertical) {
      colour = shade->At(static_cast<float>(y));
      alpha = colour.Alpha();
    }
    auto level = [&](float cover) { return static_cast<int>(alpha * cover + 0.5f); };
    const RowSpan o = RowOf(outer, y);
    const RowSpan i = inner != nullptr ? RowOf(*inner, y) : RowSpan{};
    const RowSpan k = round != nullptr ? RowOf(*round, y) : RowSpan{};
    const bool repeatable = solid && !o.Corner && !i.Corner && !k.Corner;
    if (repeatable && plan.ok && plan.outer == o && plan.inner == i && plan.clip == k) {
      for (const rowPlan::blendRun& run : plan.runs) BlendSolid(line + run.X, run.N, run.Pixel);
      return;
    }
    plan = {o, i, k, std::move(plan.runs), repeatable, middle};
    plan.runs.clear();
    auto put = [&](int x, int n, int lvl) {
      const uint32_t pixel = PixelAt(colour, lvl);
      BlendSolid(line + x, n, pixel);
      if (repeatable && pixel != 0) plan.runs.push_back({x, n, pixel});
    };
    // The row splits at every point where a shape's cover, or the clip's, changes its kind.
    int cuts[] = {o.X0, o.A, o.B, o.X1, i.X0, i.A, i.B, i.X1, k.X0, k.A, k.B, k.X1, left, right};
    std::sort(std::begin(cuts), std::end(cuts));
    for (size_t n = 0; n + 1 < std::size(cuts); ++n) {
      const int from = std::max(cuts[n], left), to = std::min(cuts[n + 1], right);
      if (from >= to) continue;
      const std::optional<float> co = Constant(o, from), ci = inner != nullptr ? Constant(i, from) : 0.0f;
      const std::optional<float> ck = round != nullptr ? Constant(k, from) : 1.0f;
      const bool constant = co && ci && ck && poly == nullptr;
      if (perPixel) {
        for (int x = from; x < to; ++x) {
          const Color at = columns[static_cast<size_t>(x - left)];
          const float cover = constant ? std::max(0.0f, *co - *ci) * *ck : coverAt(x, y);
          BlendSolid(line + x, 1, PixelAt(at, static_cast<int>(at.Alpha() * cover + 0.5f)));
        }
        continue;
      }
      if (constant) {
        put(from, to - from, level(std::max(0.0f, *co - *ci) * *ck));
        continue;
      }
      for (int x = from; x < to; ++x) put(x, 1, level(coverAt(x, y)));
    }
  };
  // Rows are independent: a large shape is filled in bands of them. A ring's rows hold
  // little work whatever its size: it stays on the calling thread.
  base::BandPool::Rows(inner != nullptr ? nullptr : bands, bottom - top, right - left, [&](int from, int to) {
    rowPlan plan;
    for (int y = top + from; y < top + to; ++y) fillRow(y, plan);
  }, kMinRasterBand);
}

ShapeRuns PlanShape(const RoundBox& outer, const RoundBox* hole) {
  ShapeRuns out;
  const int top = static_cast<int>(std::floor(outer.T)), bottom = static_cast<int>(std::ceil(outer.B));
  const int left = static_cast<int>(std::floor(outer.L)), right = static_cast<int>(std::ceil(outer.R));
  out.Top = top;
  if (left >= right || top >= bottom) return out;
  out.Starts.reserve(static_cast<size_t>(bottom - top) + 1);
  // Neighbouring pixels of the same cover make one run.
  auto add = [&](int x, int n, float cover) {
    if (cover <= 0) return;
    ShapeRuns::Run* last = out.Runs.size() > out.Starts.back() ? &out.Runs.back() : nullptr;
    if (last != nullptr && last->X + last->N == x && last->Cover == cover) {
      last->N += n;
    } else {
      out.Runs.push_back({x, n, cover});
    }
  };
  for (int y = top; y < bottom; ++y) {
    out.Starts.push_back(static_cast<uint32_t>(out.Runs.size()));
    // The row splits where either shape's cover changes its kind, as in FillShape.
    const RowSpan o = RowOf(outer, y);
    const RowSpan i = hole != nullptr ? RowOf(*hole, y) : RowSpan{};
    int cuts[] = {o.X0, o.A, o.B, o.X1, i.X0, i.A, i.B, i.X1, left, right};
    std::sort(std::begin(cuts), std::end(cuts));
    for (size_t n = 0; n + 1 < std::size(cuts); ++n) {
      const int from = std::max(cuts[n], left), to = std::min(cuts[n + 1], right);
      if (from >= to) continue;
      const std::optional<float> co = Constant(o, from), ci = hole != nullptr ? Constant(i, from) : 0.0f;
      if (co && ci) {
        add(from, to - from, std::max(0.0f, *co - *ci));
        continue;
      }
      for (int x = from; x < to; ++x)
        add(x, 1, std::max(0.0f, Cover(outer, x, y) - (hole != nullptr ? Cover(*hole, x, y) : 0.0f)));
    }
  }
  out.Starts.push_back(static_cast<uint32_t>(out.Runs.size()));
  return out;
}

void FillRuns(const RasterTarget& target, const PxRect& bounds, const ShapeRuns& shape, Color c) {
  const PxRect cut = bounds.Intersect(PxRect{0, 0, target.W, target.H});
  const int rows = static_cast<int>(shape.Starts.size()) - 1;
  const int top = std::max(cut.Y, shape.Top), bottom = std::min(cut.Y + cut.H, shape.Top + rows);
  const int left = cut.X, right = cut.X + cut.W;
  const float alpha = c.Alpha();
  if (cut.W <= 0 || top >= bottom || alpha == 0) return;
  for (int y = top; y < bottom; ++y) {
    uint32_t* line = target.Pixels + static_cast<size_t>(y) * target.W;
    const size_t row = static_cast<size_t>(y - shape.Top);
    for (uint32_t k = shape.Starts[row]; k < shape.Starts[row + 1]; ++k) {
      const ShapeRuns::Run& run = shape.Runs[k];
      const int from = std::max(run.X, left), to = std::min(run.X + run.N, right);
      if (from >= to) continue;
      const uint32_t pixel = PixelAt(c, static_cast<int>(alpha * run.Cover + 0.5f));
      if (to - from >= 4) {
        BlendSolid(line + from, to - from, pixel);
        continue;
      }
      // Most runs of a thin ring are a pixel or two: BlendSolid's one-pixel form, in place.
      const uint32_t keep = 255 - (pixel >> 24);
      for (int x = from; x < to; ++x) line[x] = pixel + ScaleChannels(line[x], keep);
    }
  }
}

void BlendPixels(const RasterTarget& target, const RasterClip& clip, const uint32_t* from, int stride,
                 const PxRect& at, base::BandPool* bands) {
  const PxRect cut = at.Intersect(clip.Bounds);
  if (cut.W <= 0) return;
  const int left = cut.X, right = cut.X + cut.W, top = cut.Y, bottom = cut.Y + cut.H;
  uint32_t* pixels = target.Pixels;
  const RoundBox* round = clip.Round;
  auto blendRow = [&](int y) {
    uint32_t* line = pixels + size_t(y) * target.W;
    // The picture's pixel for target column x is row[x - at.X].
    const uint32_t* row = from + size_t(y - at.Y) * stride;
    if (round == nullptr) {
      BlendOver(line + left, row + (left - at.X), right - left);
      return;
    }
    // Whole pixels of the rounded clip are copied as they are, its edge pixels by their cover.
    const RowSpan span = RowOf(*round, y);
    const int x0 = std::max(left, span.X0), x1 = std::min(right, span.X1);
    for (int x = x0; x < x1; ++x) {
      const bool inside = x >= span.A && x < span.B;
      const float cover = inside ? span.Cover : Cover(*round, x, y);
      if (inside && cover >= 1) {
        const int end = std::min(x1, span.B);
        BlendOver(line + x, row + (x - at.X), end - x);
        x = end - 1;
        continue;
      }
      const uint32_t s = ScaleChannels(row[x - at.X], static_cast<uint32_t>(cover * 255 + 0.5f));
      BlendOver(line + x, &s, 1);
    }
  };
  base::BandPool::Rows(bands, bottom - top, right - left, [&](int y0, int y1) {
    for (int y = top + y0; y < top + y1; ++y) blendRow(y);
  }, kMinRasterBand);
}

void CopyPixels(const RasterTarget& target, const PxRect& bounds, const uint32_t* from, int stride, const PxRect& at,
                base::BandPool* bands) {
  CopyPixelsAround(target, bounds, from, stride, at, {}, bands);
}

void CopyPixelsAround(const RasterTarget& target, const PxRect& bounds, const uint32_t* from, int stride,
                      const PxRect& at, std::span<const PxRect> holes, base::BandPool* bands) {
  const PxRect cut = at.Intersect(bounds);
  if (cut.W <= 0 || cut.H <= 0) return;
  // The holes that meet the copy, left to right.
  std::vector<PxRect> inside;
  for (const PxRect& hole : holes) {
    const PxRect h = hole.Intersect(cut);
    if (h.W > 0 && h.H > 0) inside.push_back(h);
  }
  std::ranges::sort(inside, {}, &PxRect::X);
  const int left = cut.X, right = cut.X + cut.W, top = cut.Y, bottom = cut.Y + cut.H;
  // Bands pay for their wake-up by the pixels they copy, not by those of the holes they pass
  // over (a card's repaint copies only the margin around its picture); holes that overlap
  // count twice, which at worst keeps a copy on this thread.
  int64_t copied = int64_t{cut.W} * cut.H;
  for (const PxRect& h : inside) copied -= int64_t{h.W} * h.H;
  base::BandPool::Rows(bands, bottom - top, std::max<int64_t>(copied / cut.H, 1), [&](int y0, int y1) {
    for (int y = top + y0; y < top + y1; ++y) {
      uint32_t* line = target.Pixels + size_t(y) * target.W;
      const uint32_t* row = from + size_t(y - at.Y) * stride;  // the picture's pixel of column at.X
      auto copy = [&](int x0, int x1) {
        if (x1 > x0) std::memcpy(line + x0, row + (x0 - at.X), size_t(x1 - x0) * 4);
      };
      int x = left;  // the pixels before it are copied or in a hole
      for (const PxRect& h : inside) {
        if (y < h.Y || y >= h.Y + h.H || h.X + h.W <= x) continue;
        copy(x, h.X);
        x = h.X + h.W;
      }
      copy(x, right);
    }
  }, kMinCopyBand);
}

void TintCover(const CoverMask& cover, int left, int top, const PxRect& cut, Color c, const Shade* shade,
               std::vector<uint32_t>& tinted, std::vector<uint32_t>& columns) {
  const int x0 = cut.X, y0 = cut.Y, w = cut.W, h = cut.H;
  auto premultiply = [](Color col) { return ScaleChannels(col.ARGB | 0xFF000000u, col.ARGB >> 24); };
  tinted.resize(static_cast<size_t>(w) * h);
  // The colour of every pixel: c's, or the shade's of its row (vertical) or column.
  const bool byColumn = shade != nullptr && !shade->Vertical;
  columns.resize(byColumn ? static_cast<size_t>(w) : 0);
  for (size_t i = 0; i < columns.size(); ++i) {
    columns[i] = premultiply(shade->At(static_cast<float>(x0) + static_cast<float>(i)));
  }
  const uint32_t solid = premultiply(c);
  for (int j = 0; j < h; ++j) {
    const uint32_t row =
        shade != nullptr && shade->Vertical ? premultiply(shade->At(static_cast<float>(y0 + j))) : solid;
    const uint8_t* k = cover.A.data() + static_cast<size_t>(y0 + j - top) * cover.W + (x0 - left);
    uint32_t* out = tinted.data() + static_cast<size_t>(j) * w;
    for (int i = 0; i < w; ++i) {
      const uint32_t col = byColumn ? columns[i] : row;
      out[i] = k[i] == 255 ? col : k[i] == 0 ? 0 : ScaleChannels(col, k[i]);
    }
  }
}

}  // namespace ui
