#include "launcher/app/ui/canvas.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "base/bands.h"
#include "launcher/app/ui/blend.h"
#include "launcher/app/ui/trim.h"

namespace ui {
namespace {

using win32::PointF;
using win32::RectF;

// The highlight band of Shine: clear, a warm white at its middle, clear.
constexpr Gdiplus::ARGB kShineColors[] = {0x00FFFFFF, 0x66FFF4D8, 0x00FFFFFF};
constexpr float kShineStops[] = {0, 0.5f, 1};

// The layout rect text is measured in: wide and high enough never to wrap or cut.
const RectF kMeasureLayout(0, 0, 100000, 10000);

// How far anti-aliasing may reach past a shape's exact outline, in pixels.
constexpr float kSmear = 2;
// Pictures drawn at another size up to this many pixels keep their resampled copy.
constexpr int64_t kMaxResampled = 512 * 512;

// The nearest eighth of a pixel.
float Eighths(float v) { return std::round(v * 8) / 8; }

}  // namespace

Canvas::Canvas(const Backbuffer& target, double scale, Fonts& fonts) : Canvas(target.G(), scale, fonts) {
  target_ = &target;
}

Canvas::Canvas(win32::GpGraphics* graphics, double scale, Fonts& fonts) : g_(graphics), scale_(scale), fonts_(fonts) {
  fonts_.setScale(scale);
}

void Canvas::SetBaseClip(int x, int y, int w, int h) {
  baseClip_ = PxRect{x, y, w, h};
  baseBox_ = clipBox_ = Box{static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w),
                            static_cast<float>(y + h)};
  pixelClip_ = true;
  roundClip_.reset();
  polyClip_.reset();
  win32::GdipSetClipRect(g_, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                         static_cast<float>(h), win32::CombineMode::Replace);
}

win32::GdipPen Canvas::Pen(Color c, double width) const {
  win32::GdipPen pen = win32::GdipCreatePen(c.ARGB, static_cast<float>(std::max(1.0, width * scale_)));
  if (pen) win32::GdipSetPenRound(pen.get());
  return pen;
}

win32::GdipPath Canvas::RoundPath(const Rect& r, double radius) const {
  win32::GdipPath path = win32::GdipCreatePath(win32::FillMode::Alternate);
  if (path) AddRound(path.get(), r, radius);
  return path;
}

float Canvas::CornerPx(const RectF& px, double radius) const {
  const float d = std::min({S(2 * radius), px.Width, px.Height});
  return d < 1 ? 0 : d / 2;
}

void Canvas::AddRound(win32::GpPath* path, const Rect& r, double radius) const {
  const RectF px = Px(r);
  const float d = 2 * CornerPx(px, radius);
  win32::GdipStartPathFigure(path);
  if (d == 0) {
    win32::GdipAddPathRectangle(path, px.X, px.Y, px.Width, px.Height);
    return;
  }
  const float right = px.X + px.Width - d;
  const float bottom = px.Y + px.Height - d;
  win32::GdipAddPathArc(path, px.X, px.Y, d, d, 180, 90);
  win32::GdipAddPathArc(path, right, px.Y, d, d, 270, 90);
  win32::GdipAddPathArc(path, right, bottom, d, d, 0, 90);
  win32::GdipAddPathArc(path, px.X, bottom, d, d, 90, 90);
  win32::GdipClosePathFigure(path);
}

namespace {

// The x, y pairs of a flat list, scaled; a trailing odd value is dropped.
std::vector<PointF> Scaled(Points points, double scale) {
  std::vector<PointF> out;
  out.reserve(points.size() / 2);
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    out.emplace_back(static_cast<float>(points[i] * scale), static_cast<float>(points[i + 1] * scale));
  }
  return out;
}

}  // namespace

win32::GdipPath Canvas::PointsPath(Points points) const {
  win32::GdipPath path = win32::GdipCreatePath(win32::FillMode::Alternate);
  const std::vector<PointF> scaled = Scaled(points, scale_);
  if (path && scaled.size() >= 3) win32::GdipAddPathPolygon(path.get(), scaled);
  return path;
}

win32::GdipLineBrush Canvas::Gradient(const RectF& px, bool vertical, Color c1, Color c2) {
  const PointF start = vertical ? PointF(px.X, px.Y - 1) : PointF(px.X - 1, px.Y);
  const PointF end = vertical ? PointF(px.X, px.Y + px.Height + 1) : PointF(px.X + px.Width + 1, px.Y);
  return win32::GdipCreateLineBrush(start, end, c1.ARGB, c2.ARGB, win32::WrapMode::TileFlipXY);
}

win32::GdipLineBrush Canvas::StopsBrush(const RectF& px, bool vertical, std::span<const Color> colors,
                                        std::span<const double> stops) {
  win32::GdipLineBrush brush = Gradient(px, vertical, colors.front(), colors.back());
  if (brush && colors.size() > 2 && stops.size() == colors.size()) {
    std::vector<Gdiplus::ARGB> argb;
    std::vector<float> positions;
    for (size_t i = 0; i < colors.size(); ++i) {
      argb.push_back(colors[i].ARGB);
      positions.push_back(static_cast<float>(stops[i]));
    }
    win32::GdipSetLinePresetBlend(brush.get(), argb, positions);
  }
  return brush;
}

Canvas::Box Canvas::PointsBox(std::span<const Points> lists, float pad) const {
  Box b{0, 0, 0, 0};
  bool any = false;
  for (Points list : lists) {
    for (size_t i = 0; i + 1 < list.size(); i += 2) {
      const float x = S(list[i]), y = S(list[i + 1]);
      b = any ? Box{std::min(b.L, x), std::min(b.T, y), std::max(b.R, x), std::max(b.B, y)} : Box{x, y, x, y};
      any = true;
    }
  }
  if (!any) return b;
  return {b.L - pad, b.T - pad, b.R + pad, b.B + pad};
}

bool Canvas::Visible(const Box& b) const {
  if (!clipBox_) return true;
  const Box& c = *clipBox_;
  return b.L - kSmear < c.R && b.R + kSmear > c.L && b.T - kSmear < c.B && b.B + kSmear > c.T;
}

bool Canvas::ClipInside(const Rect& r, double radius, float in) const {
  if (!clipBox_) return false;
  const Box b = BoxOf(Px(r));
  const float margin = in + S(radius) + kSmear;
  return clipBox_->L >= b.L + margin && clipBox_->R <= b.R - margin && clipBox_->T >= b.T + margin &&
         clipBox_->B <= b.B - margin;
}

void Canvas::NarrowClip(const Box& b) {
  if (!clipBox_) {
    clipBox_ = b;
    return;
  }
  Box& c = *clipBox_;
  c = {std::max(c.L, b.L), std::max(c.T, b.T), std::min(c.R, b.R), std::min(c.B, b.B)};
  // An empty overlap stays empty whatever is intersected later.
  if (c.R < c.L) c.R = c.L;
  if (c.B < c.T) c.B = c.T;
}

Canvas::Box Canvas::TextBox(std::string_view text, const Rect& r, const Font& font, const TextOpts& opts,
                            double outline) const {
  const double em = font.Size + outline;
  // Unclipped text may run past its rect on any side; no glyph of a line is wider than two
  // ems a byte, nor its lines taller than that.
  const double pad = opts.NoTrim ? em * 2 * static_cast<double>(text.size() + 1) : em;
  return BoxOf(Px(r.Inset(-pad)));
}

void Canvas::FillWith(win32::GpGraphics* g, win32::GpPath* path, Color c) {
  win32::GdipSolidFill brush = win32::GdipCreateSolidFill(c.ARGB);
  win32::GdipFillPath(g, brush.get(), path);
}

namespace {

// The least pixels of a band of a direct fill or picture: the window's shades and pictures
// and a page's panels go in bands, a widget's stay on the calling thread (under Wine the
// wake-ups cost more than a small fill).
constexpr int64_t kMinFillBand = 2 * base::BandPool::kMinBandPixels;

// A rounded rect in pixels for the direct fills: edges and the corner radius (0: square).
struct RoundBox {
  float L, T, R, B, Radius;
};

RoundBox RoundOf(const RectF& px, float radius) { return {px.X, px.Y, px.X + px.Width, px.Y + px.Height, radius}; }

// The length of [a, a + 1] inside [lo, hi].
float Overlap(int a, float lo, float hi) {
  return std::clamp(std::min(static_cast<float>(a + 1), hi) - std::max(static_cast<float>(a), lo), 0.0f, 1.0f);
}

// The part of pixel (x, y) the shape covers, 0..1: exact along straight edges; in a corner,
// one half less the signed distance of the pixel's centre from the arc, which is the area
// for an edge that is straight across the pixel, and never more than the straight edges
// allow.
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

// One pixel row of a shape: it covers pixels [X0, X1), and [A, B) of them by exactly
// Cover (the row's vertical overlap); the rest take Cover pixel by pixel.
struct RowSpan {
  int X0 = 0, A = 0, B = 0, X1 = 0;
  float Cover = 0;
  bool Corner = false;  // through a rounded corner: Cover's per-pixel values change row by row
  friend bool operator==(const RowSpan&, const RowSpan&) = default;
};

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

// Source-over of one colour at alpha a (0..255) onto premultiplied BGRA pixels, in integers:
// every channel d becomes s + d * (255 - a) / 255, rounded, with s the colour's channel
// premultiplied by a.
class Blender {
 public:
  explicit Blender(Color c) : c_(c) {}

  void Span(uint32_t* px, int n, int alpha) const { BlendSolid(px, n, Pixel(alpha)); }

  // The colour at alpha, premultiplied; 0 for none.
  uint32_t Pixel(int alpha) const { return alpha <= 0 ? 0 : Premultiplied(std::min(alpha, 255)); }

 private:
  uint32_t Premultiplied(int alpha) const {
    // The colour's own alpha is in alpha already.
    return ScaleChannels(c_.ARGB | 0xFF000000u, static_cast<uint32_t>(alpha));
  }

  Color c_;
};

}  // namespace

Color Canvas::Shade::At(float pixel) const {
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

Canvas::Shade Canvas::StopsShade(const RectF& px, bool vertical, std::span<const Color> colors,
                                 std::span<const double> stops) {
  // As the brush of Gradient runs: from a pixel before the rect to a pixel past it.
  Shade shade{.C1 = colors.front(), .C2 = colors.back(), .Vertical = vertical,
              .From = (vertical ? px.Y : px.X) - 1, .Length = (vertical ? px.Height : px.Width) + 2};
  if (colors.size() > 2 && stops.size() == colors.size()) {
    shade.Colors = colors;
    shade.Stops = stops;
  }
  return shade;
}

bool Canvas::Direct() const { return target_ != nullptr && (pixelClip_ || roundClip_) && !target_->Pixels().empty(); }

PxRect Canvas::DirectBounds() const {
  int l = 0, t = 0, r = target_->W(), b = target_->H();
  if (clipBox_) {
    l = std::max(l, static_cast<int>(clipBox_->L));
    t = std::max(t, static_cast<int>(clipBox_->T));
    r = std::min(r, static_cast<int>(clipBox_->R));
    b = std::min(b, static_cast<int>(clipBox_->B));
  }
  return PxRect{l, t, std::max(0, r - l), std::max(0, b - t)};
}

bool Canvas::FillDirect(const RectF& px, float radius, const RectF* hole, float holeRadius, Color c,
                        const Shade* shade) const {
  // Under a polygon clip only these fills follow it (by its cover); nothing else is direct.
  const bool poly = polyClip_ && target_ != nullptr && !target_->Pixels().empty();
  if (!Direct() && !poly) return false;
  if (px.Width < 0 || px.Height < 0) return false;
  const RoundBox outer = RoundOf(px, radius);
  std::optional<RoundBox> inner;
  if (hole != nullptr) {
    inner = RoundOf(*hole, holeRadius);
    // Alternate fill of a hole that leaves the outline would fill what sticks out.
    if (hole->Width < 0 || hole->Height < 0 || inner->L < outer.L || inner->T < outer.T || inner->R > outer.R ||
        inner->B > outer.B) {
      return false;
    }
  }
  const int w = target_->W();
  const PxRect bounds = DirectBounds();
  const int top = std::max(bounds.Y, static_cast<int>(std::floor(outer.T)));
  const int bottom = std::min(bounds.Y + bounds.H, static_cast<int>(std::ceil(outer.B)));
  const int left = std::max(bounds.X, static_cast<int>(std::floor(outer.L)));
  const int right = std::min(bounds.X + bounds.W, static_cast<int>(std::ceil(outer.R)));
  if (left >= right || top >= bottom || (shade == nullptr && c.Alpha() == 0)) return true;

  // What GDI+ has drawn so far must be in the pixels before they are blended over, and
  // nothing of it may still be on its way to land over this fill.
  target_->Flush();
  auto* pixels = reinterpret_cast<uint32_t*>(target_->Pixels().data());
  const bool perPixel = shade != nullptr && !shade->Vertical;
  // A horizontal shade's colour of each column, worked out once for all the rows.
  std::vector<Color> columns;
  if (perPixel) {
    columns.reserve(static_cast<size_t>(right - left));
    for (int x = left; x < right; ++x) columns.push_back(shade->At(static_cast<float>(x)));
  }
  // Under a rounded clip every cover is also the clip's.
  std::optional<RoundBox> clip;
  if (roundClip_) clip = RoundOf(roundClip_->Px, roundClip_->Radius);
  auto maskAt = [&](int x, int y) {
    const CoverMask& m = *polyClip_;
    const int mx = x - m.X, my = y - m.Y;
    if (mx < 0 || my < 0 || mx >= m.W || my >= m.H) return 0.0f;
    return static_cast<float>(m.A[static_cast<size_t>(my) * m.W + mx]) / 255.0f;
  };
  auto coverAt = [&](int x, int y) {
    const float shape = Cover(outer, x, y) - (inner ? Cover(*inner, x, y) : 0.0f);
    return std::max(0.0f, shape) * (clip ? Cover(*clip, x, y) : 1.0f) * (poly ? maskAt(x, y) : 1.0f);
  };
  // A solid fill's rows outside every corner repeat the row above when their spans do (the
  // rows between a ring's corners, most of an outline's): the blends worked out for one row
  // are replayed on the next, and on the rows in the middle of every shape without
  // working their spans out again.
  struct rowPlan {
    RowSpan o, i, k;
    struct blendRun {
      int X, N;
      uint32_t Pixel;  // premultiplied
    };
    std::vector<blendRun> runs;
    bool ok = false;
    bool middle = false;  // made on a middle row
  };
  const bool solid = shade == nullptr && !poly;
  const RoundBox* shapes[] = {&outer, inner ? &*inner : nullptr, clip ? &*clip : nullptr};
  const auto [midFirst, midLast] = solid ? MiddleRows(shapes, top, bottom) : std::pair{0, -1};
  auto fillRow = [&](int y, rowPlan& plan) {
    uint32_t* line = pixels + static_cast<size_t>(y) * w;
    const bool middle = y >= midFirst && y <= midLast;
    if (middle && plan.ok && plan.middle) {
      for (const rowPlan::blendRun& run : plan.runs) BlendSolid(line + run.X, run.N, run.Pixel);
      return;
    }
    Blender blend(c);
    float alpha = c.Alpha();
    if (shade != nullptr && shade->Vertical) {
      const Color row = shade->At(static_cast<float>(y));
      blend = Blender(row);
      alpha = row.Alpha();
    }
    auto level = [&](float cover) { return static_cast<int>(alpha * cover + 0.5f); };
    const RowSpan o = RowOf(outer, y);
    const RowSpan i = inner ? RowOf(*inner, y) : RowSpan{};
    const RowSpan k = clip ? RowOf(*clip, y) : RowSpan{};
    const bool repeatable = solid && !o.Corner && !i.Corner && !k.Corner;
    if (repeatable && plan.ok && plan.o == o && plan.i == i && plan.k == k) {
      for (const rowPlan::blendRun& run : plan.runs) BlendSolid(line + run.X, run.N, run.Pixel);
      return;
    }
    plan = {o, i, k, std::move(plan.runs), repeatable, middle};
    plan.runs.clear();
    auto put = [&](int x, int n, int lvl) {
      const uint32_t pixel = blend.Pixel(lvl);
      BlendSolid(line + x, n, pixel);
      if (repeatable && pixel != 0) plan.runs.push_back({x, n, pixel});
    };
    // The row splits at every point where a shape's cover, or the clip's, changes its kind.
    int cuts[] = {o.X0, o.A, o.B, o.X1, i.X0, i.A, i.B, i.X1, k.X0, k.A, k.B, k.X1, left, right};
    std::sort(std::begin(cuts), std::end(cuts));
    for (size_t n = 0; n + 1 < std::size(cuts); ++n) {
      const int from = std::max(cuts[n], left), to = std::min(cuts[n + 1], right);
      if (from >= to) continue;
      const std::optional<float> co = Constant(o, from), ci = inner ? Constant(i, from) : 0.0f;
      const std::optional<float> ck = clip ? Constant(k, from) : 1.0f;
      const bool constant = co && ci && ck && !poly;
      if (perPixel) {
        for (int x = from; x < to; ++x) {
          const Color at = columns[static_cast<size_t>(x - left)];
          const float cover = constant ? std::max(0.0f, *co - *ci) * *ck : coverAt(x, y);
          Blender(at).Span(line + x, 1, static_cast<int>(at.Alpha() * cover + 0.5f));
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
  base::BandPool::Rows(hole != nullptr ? nullptr : bands_, bottom - top, right - left, [&](int from, int to) {
    rowPlan plan;
    for (int y = top + from; y < top + to; ++y) fillRow(y, plan);
  }, kMinFillBand);
  return true;
}

void Canvas::ClipPolygon(Points points) {
  // Fewer than three points clip everything away.
  const Points lists[] = {points};
  const bool onPixels = Direct() && pixelClip_ && !roundClip_ && !polyClip_;
  NarrowClip(points.size() >= 6 ? PointsBox(lists, 0) : Box{0, 0, 0, 0});
  polyClip_.reset();
  if (onPixels && points.size() >= 6) {
    const PlacedCover placed = PolygonCover(Scaled(points, scale_), PointsBox(lists, 0));
    if (placed.Cover != nullptr && clipBox_) {
      polyClip_ = *placed.Cover;
      polyClip_->X += placed.X;
      polyClip_->Y += placed.Y;
      // The cover clips the polygon's edge pixels: the bounds take them whole (the clip before
      // lay on whole pixels, so they stay inside it).
      Box& b = *clipBox_;
      b = {std::floor(b.L), std::floor(b.T), std::max(std::floor(b.L), std::ceil(b.R)),
           std::max(std::floor(b.T), std::ceil(b.B))};
    }
  }
  pixelClip_ = false;
  roundClip_.reset();
  win32::GdipPath path = PointsPath(points);
  win32::GdipSetClipPath(g_, path.get(), win32::CombineMode::Intersect);
}

void Canvas::ClipRect(const Rect& r) {
  const RectF px = Px(r);
  const Box b = BoxOf(px);
  NarrowClip(b);
  if (!pixelClip_) roundClip_.reset();
  polyClip_.reset();
  pixelClip_ = pixelClip_ && b.L == std::floor(b.L) && b.T == std::floor(b.T) && b.R == std::floor(b.R) &&
               b.B == std::floor(b.B);
  win32::GdipSetClipRect(g_, px.X, px.Y, px.Width, px.Height, win32::CombineMode::Intersect);
}

void Canvas::ClipRound(const Rect& r, double radius) {
  const RectF px = Px(r);
  roundClip_ = pixelClip_ && !roundClip_ ? std::optional(RoundClip{px, CornerPx(px, radius)}) : std::nullopt;
  polyClip_.reset();
  NarrowClip(BoxOf(px));
  pixelClip_ = false;
  win32::GdipPath path = RoundPath(r, radius);
  win32::GdipSetClipPath(g_, path.get(), win32::CombineMode::Intersect);
}

void Canvas::DrawImage(const ImageRef& picture, const Rect& r) {
  win32::GpBitmap* bitmap = BitmapOf(picture);
  if (bitmap == nullptr) return;
  const PxRect px = r.ToPx(scale_);
  if (!Visible(Box{static_cast<float>(px.X), static_cast<float>(px.Y), static_cast<float>(px.X + px.W),
                   static_cast<float>(px.Y + px.H)})) {
    return;
  }
  if (px.W == picture.W && px.H == picture.H) {
    if (DrawDirect(picture, px)) return;
    // At its own size the picture is copied, not resampled: bicubic would soften it.
    win32::GdipSetInterpolationMode(g_, win32::InterpolationMode::NearestNeighbor);
    win32::GdipDrawImageRectI(g_, bitmap, px.X, px.Y, px.W, px.H);
    win32::GdipSetInterpolationMode(g_, win32::InterpolationMode::HighQualityBicubic);
    return;
  }
  // A picture drawn at another size again and again (the emblem) is resampled once.
  if (target_ != nullptr && (pixelClip_ || roundClip_) && static_cast<int64_t>(px.W) * px.H <= kMaxResampled) {
    const std::span<const uint32_t> sized = ResampledOf(picture, px.W, px.H);
    if (!sized.empty() && BlendDirect(sized.data(), px.W, px)) return;
  }
  // GDI+ resamples the whole source whatever the clip leaves of it (a window-sized picture
  // under a button's repaint costs as much as the whole window), so only the part of the
  // source under the clip is drawn, with a margin that keeps the resampling's edge out of it.
  if (clipBox_) {
    const double sx = static_cast<double>(picture.W) / px.W, sy = static_cast<double>(picture.H) / px.H;
    const double margin = 3 + std::max(sx, sy) * 2;
    const double l = std::max(0.0, (clipBox_->L - px.X) * sx - margin);
    const double t = std::max(0.0, (clipBox_->T - px.Y) * sy - margin);
    const double r = std::min(double(picture.W), (clipBox_->R - px.X) * sx + margin);
    const double b = std::min(double(picture.H), (clipBox_->B - px.Y) * sy + margin);
    if (r <= l || b <= t) return;
    if (l > 0 || t > 0 || r < picture.W || b < picture.H) {
      const RectF source(static_cast<float>(l), static_cast<float>(t), static_cast<float>(r - l),
                         static_cast<float>(b - t));
      const RectF dest(static_cast<float>(px.X + l / sx), static_cast<float>(px.Y + t / sy),
                       static_cast<float>((r - l) / sx), static_cast<float>((b - t) / sy));
      win32::GdipDrawImageRectRect(g_, bitmap, dest, source);
      return;
    }
  }
  win32::GdipDrawImageRectI(g_, bitmap, px.X, px.Y, px.W, px.H);
}

void Canvas::CopyImage(const ImageRef& picture, const Rect& r) {
  const PxRect px = r.ToPx(scale_);
  if (px.W == picture.W && px.H == picture.H && CopyDirect(picture, px)) return;
  // Blended over clear pixels a picture gives the same.
  DrawImage(picture, r);
}

bool Canvas::CopyDirect(const ImageRef& picture, const PxRect& px) const {
  if (!Direct() || !pixelClip_) return false;
  const std::span<const uint8_t> src = PixelsOf(picture);
  if (src.size() < size_t(picture.W) * size_t(picture.H) * 4) return false;
  const PxRect cut = px.Intersect(DirectBounds());
  if (cut.W <= 0) return true;
  const int left = cut.X, right = cut.X + cut.W, top = cut.Y, bottom = cut.Y + cut.H;
  target_->Flush();
  uint8_t* pixels = target_->Pixels().data();
  const size_t bytes = size_t(right - left) * 4;
  base::BandPool::Rows(bands_, bottom - top, right - left, [&](int from, int to) {
    for (int y = top + from; y < top + to; ++y) {
      std::memcpy(pixels + (size_t(y) * target_->W() + left) * 4,
                  src.data() + (size_t(y - px.Y) * picture.W + (left - px.X)) * 4, bytes);
    }
  }, kMinFillBand);
  return true;
}

bool Canvas::DrawDirect(const ImageRef& picture, const PxRect& px) const {
  const std::span<const uint8_t> src = PixelsOf(picture);
  if (src.size() < size_t(picture.W) * size_t(picture.H) * 4) return false;
  return BlendDirect(reinterpret_cast<const uint32_t*>(src.data()), picture.W, px);
}

bool Canvas::BlendDirect(const uint32_t* from, int stride, const PxRect& px) const {
  if (!Direct()) return false;
  const PxRect cut = px.Intersect(DirectBounds());
  if (cut.W <= 0) return true;
  const int left = cut.X, right = cut.X + cut.W, top = cut.Y, bottom = cut.Y + cut.H;
  target_->Flush();
  auto* pixels = reinterpret_cast<uint32_t*>(target_->Pixels().data());
  std::optional<RoundBox> round;
  if (roundClip_) round = RoundOf(roundClip_->Px, roundClip_->Radius);
  auto blendRow = [&](int y) {
    uint32_t* line = pixels + size_t(y) * target_->W();
    const uint32_t* row = from + size_t(y - px.Y) * stride - px.X;
    if (!round) {
      BlendOver(line + left, row + left, right - left);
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
        BlendOver(line + x, row + x, end - x);
        x = end - 1;
        continue;
      }
      const uint32_t s = ScaleChannels(row[x], static_cast<uint32_t>(cover * 255 + 0.5f));
      BlendOver(line + x, &s, 1);
    }
  };
  base::BandPool::Rows(bands_, bottom - top, right - left, [&](int from, int to) {
    for (int y = top + from; y < top + to; ++y) blendRow(y);
  }, kMinFillBand);
  return true;
}

std::string Canvas::TextKey(char kind, std::string_view text, const Font& font, const TextOpts& opts,
                            std::initializer_list<uint32_t> colors, double outline) {
  std::string key = fmt::format("{}|{}|{}|{}{}{}{}{}|{}", kind, font.Size, static_cast<int>(font.Weight),
                                static_cast<int>(opts.H), static_cast<int>(opts.V), int(opts.Wrap), int(opts.NoTrim),
                                int(opts.Path), outline);
  for (uint32_t c : colors) key += fmt::format("|{:08x}", c);
  key += '|';
  key += text;
  return key;
}

Canvas::TextPlace Canvas::PlaceText(const RectF& layout, double reach) const {
  // The box text may draw into, as for the visibility test, on whole pixels; the layout keeps
  // its fraction of a pixel inside it, which the key holds with its size.
  const float pad = S(reach) + 2;
  TextPlace at;
  at.X = static_cast<int>(std::floor(layout.X - pad));
  at.Y = static_cast<int>(std::floor(layout.Y - pad));
  at.W = static_cast<int>(std::ceil(layout.X + layout.Width + pad)) - at.X;
  at.H = static_cast<int>(std::ceil(layout.Y + layout.Height + pad)) - at.Y;
  at.Local = RectF(layout.X - static_cast<float>(at.X), layout.Y - static_cast<float>(at.Y), layout.Width,
                   layout.Height);
  at.Key = fmt::format("|{},{},{},{}", at.Local.X, at.Local.Y, at.Local.Width, at.Local.Height);
  return at;
}

bool Canvas::TextDirect(std::string key, const RectF& layout, double reach,
                        const std::function<void(win32::GpGraphics*, const RectF&)>& draw) {
  if (!Direct()) return false;
  const TextPlace at = PlaceText(layout, reach);
  key += at.Key;
  const CachedPicture* run =
      fonts_.cache().picture(key, at.W, at.H, [&](win32::GpGraphics* g) { draw(g, at.Local); });
  if (run == nullptr) return false;
  if (run->Pix.empty()) return true;
  return BlendDirect(run->Pix.data(), run->W, PxRect{at.X + run->X, at.Y + run->Y, run->W, run->H});
}

bool Canvas::TextCoverDirect(std::string key, const RectF& layout, double reach, Color c,
                             const std::function<void(win32::GpGraphics*, const RectF&, Color)>& draw) {
  if (!Direct()) return false;
  const TextPlace at = PlaceText(layout, reach);
  key += at.Key;
  const CoverMask* cover = fonts_.cache().textCover(
      key, at.W, at.H, [&](win32::GpGraphics* g) { draw(g, at.Local, Color{0xFFFFFFFF}); });
  if (cover == nullptr) return false;
  return BlendCover(*cover, at.X, at.Y, c);
}

bool Canvas::BlendCover(const CoverMask& cover, int x, int y, Color c, const Shade* shade) {
  if (cover.A.empty()) return true;
  if (!Direct()) return false;
  // Only the part of the cover inside the clip's bounds is tinted (a run the clip cuts, or
  // one whose box only reaches into it, costs what shows).
  const PxRect cut = PxRect{x + cover.X, y + cover.Y, cover.W, cover.H}.Intersect(DirectBounds());
  if (cut.W <= 0) return true;
  const int x0 = cut.X, y0 = cut.Y, w = cut.W, h = cut.H;
  auto premultiply = [](Color col) { return ScaleChannels(col.ARGB | 0xFF000000u, col.ARGB >> 24); };
  tinted_.resize(static_cast<size_t>(w) * h);
  // The colour of every pixel: c's, or the shade's of its row (vertical) or column.
  const bool byColumn = shade != nullptr && !shade->Vertical;
  columns_.resize(byColumn ? static_cast<size_t>(w) : 0);
  for (size_t i = 0; i < columns_.size(); ++i) {
    columns_[i] = premultiply(shade->At(static_cast<float>(x0) + static_cast<float>(i)));
  }
  const uint32_t solid = premultiply(c);
  for (int j = 0; j < h; ++j) {
    const uint32_t row =
        shade != nullptr && shade->Vertical ? premultiply(shade->At(static_cast<float>(y0 + j))) : solid;
    const uint8_t* k = cover.A.data() + static_cast<size_t>(y0 + j - y - cover.Y) * cover.W + (x0 - x - cover.X);
    uint32_t* out = tinted_.data() + static_cast<size_t>(j) * w;
    for (int i = 0; i < w; ++i) {
      const uint32_t col = byColumn ? columns_[i] : row;
      out[i] = k[i] == 255 ? col : k[i] == 0 ? 0 : ScaleChannels(col, k[i]);
    }
  }
  return BlendDirect(tinted_.data(), w, cut);
}

namespace {

// Each point moved by (dx, dy).
std::vector<PointF> Moved(std::span<const PointF> points, float dx, float dy) {
  std::vector<PointF> out(points.begin(), points.end());
  for (PointF& p : out) p.X += dx, p.Y += dy;
  return out;
}

// The floats of the points, x and y in turn, for a shape's key.
std::span<const float> Floats(std::span<const PointF> points) {
  static_assert(sizeof(PointF) == 2 * sizeof(float));
  return {reinterpret_cast<const float*>(points.data()), points.size() * 2};
}

}  // namespace

Canvas::PlacedCover Canvas::ShapeCover(char kind, std::span<const float> points, std::span<const float> sizes,
                                       const Box& reach, const ShapeDraw& draw) {
  if (!Direct()) return {};
  // The shape is moved by less than a sixteenth of a pixel so that its first point lies on an
  // eighth of a pixel: a shape that slides as it animates then finds one of eight covers
  // instead of making a new one on every frame.
  const float qx = points.empty() ? 0 : Eighths(points[0]) - points[0];
  const float qy = points.size() < 2 ? 0 : Eighths(points[1]) - points[1];
  const int ox = static_cast<int>(std::floor(reach.L + qx - kSmear));
  const int oy = static_cast<int>(std::floor(reach.T + qy - kSmear));
  const int w = static_cast<int>(std::ceil(reach.R + qx + kSmear)) - ox;
  const int h = static_cast<int>(std::ceil(reach.B + qy + kSmear)) - oy;
  // The key holds the points relative to the box, so the same shape anywhere at the same
  // fraction of a pixel finds one cover; moving by whole pixels is exact in floats.
  std::string key(1, kind);
  key.append(reinterpret_cast<const char*>(sizes.data()), sizes.size_bytes());
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    const float at[] = {points[i] + qx - static_cast<float>(ox), points[i + 1] + qy - static_cast<float>(oy)};
    key.append(reinterpret_cast<const char*>(at), sizeof at);
  }
  const float dx = qx - static_cast<float>(ox), dy = qy - static_cast<float>(oy);
  const CoverMask* cover =
      fonts_.cache().cover(key, w, h, [&](win32::GpGraphics* g) { draw(g, Color{0xFFFFFFFF}, dx, dy); });
  return {cover, ox, oy};
}

Canvas::PlacedCover Canvas::PolygonCover(std::span<const PointF> scaled, const Box& reach) {
  const float lengths[] = {static_cast<float>(scaled.size())};
  return ShapeCover('p', Floats(scaled), lengths, reach, [&](win32::GpGraphics* g, Color col, float dx, float dy) {
    win32::GdipPath path = win32::GdipCreatePath(win32::FillMode::Alternate);
    if (!path) return;
    win32::GdipStartPathFigure(path.get());
    win32::GdipAddPathPolygon(path.get(), Moved(scaled, dx, dy));
    FillWith(g, path.get(), col);
  });
}

void Canvas::DrawShape(char kind, std::span<const float> points, std::span<const float> sizes, const Box& reach,
                       Color c, const ShapeDraw& draw) {
  const PlacedCover placed = ShapeCover(kind, points, sizes, reach, draw);
  if (placed.Cover == nullptr) return draw(g_, c, 0, 0);
  BlendCover(*placed.Cover, placed.X, placed.Y, c);
}


void Canvas::FillCircle(double cx, double cy, double radius, Color c) {
  const float x = S(cx - radius), y = S(cy - radius), d = S(2 * radius);
  const Box box{x, y, x + d, y + d};
  if (!Visible(box)) return;
  const float at[] = {x, y}, sizes[] = {d};
  DrawShape('c', at, sizes, box, c, [&](win32::GpGraphics* g, Color col, float dx, float dy) {
    win32::GdipSolidFill brush = win32::GdipCreateSolidFill(col.ARGB);
    win32::GdipFillEllipse(g, brush.get(), x + dx, y + dy, d, d);
  });
}

void Canvas::FillPolygon(Color c, Points points, std::span<const Points> holes) {
  const Points outline[] = {points};
  // A hole that sticks out of the outline fills (alternate fill), so its points count too.
  const Box b = PointsBox(outline, 0), h = PointsBox(holes, 0);
  if (!Visible(b) && !Visible(h)) return;
  // Every figure's points in one list; the sizes are the figures' lengths.
  std::vector<PointF> all = Scaled(points, scale_);
  std::vector<float> lengths{static_cast<float>(all.size())};
  for (Points hole : holes) {
    const std::vector<PointF> scaled = Scaled(hole, scale_);
    all.insert(all.end(), scaled.begin(), scaled.end());
    lengths.push_back(static_cast<float>(scaled.size()));
  }
  const Box reach = holes.empty() ? b : Box{std::min(b.L, h.L), std::min(b.T, h.T), std::max(b.R, h.R), std::max(b.B, h.B)};
  DrawShape('p', Floats(all), lengths, reach, c, [&](win32::GpGraphics* g, Color col, float dx, float dy) {
    win32::GdipPath path = win32::GdipCreatePath(win32::FillMode::Alternate);
    if (!path) return;
    const std::vector<PointF> moved = Moved(all, dx, dy);
    size_t at = 0;
    for (float n : lengths) {
      const size_t count = static_cast<size_t>(n);
      win32::GdipStartPathFigure(path.get());
      if (count >= 3) win32::GdipAddPathPolygon(path.get(), std::span(moved).subspan(at, count));
      at += count;
    }
    FillWith(g, path.get(), col);
  });
}

void Canvas::FillPolygonStops(Points points, const Rect& box, std::span<const Color> colors,
                              std::span<const double> stops) {
  if (colors.size() < 2) return;
  const Points lists[] = {points};
  const Box reach = PointsBox(lists, 0);
  if (!Visible(reach)) return;
  // The polygon's cover is FillPolygon's (the same key), shaded as it is blended.
  const std::vector<PointF> scaled = Scaled(points, scale_);
  if (scaled.size() >= 3) {
    const PlacedCover placed = PolygonCover(scaled, reach);
    const Shade shade = StopsShade(Px(box), true, colors, stops);
    if (placed.Cover != nullptr && BlendCover(*placed.Cover, placed.X, placed.Y, colors.front(), &shade)) return;
  }
  win32::GdipPath path = PointsPath(points);
  win32::GdipLineBrush brush = StopsBrush(Px(box), true, colors, stops);
  win32::GdipFillPath(g_, brush.get(), path.get());
}

void Canvas::FillRect(const Rect& r, Color c) {
  const RectF px = Px(r);
  if (!Visible(BoxOf(px)) || FillDirect(px, 0, nullptr, 0, c)) return;
  win32::GdipSolidFill brush = win32::GdipCreateSolidFill(c.ARGB);
  win32::GdipFillRectangle(g_, brush.get(), px.X, px.Y, px.Width, px.Height);
}

void Canvas::FillRing(double cx, double cy, double r1, double r2, Color c) {
  const double outer = std::max(r1, r2);
  const Box box = BoxOf(Px({cx - outer, cy - outer, 2 * outer, 2 * outer}));
  if (!Visible(box)) return;
  const float at[] = {S(cx - r1), S(cy - r1), S(cx - r2), S(cy - r2)}, sizes[] = {S(2 * r1), S(2 * r2)};
  DrawShape('r', at, sizes, box, c, [&](win32::GpGraphics* g, Color col, float dx, float dy) {
    win32::GdipPath path = win32::GdipCreatePath(win32::FillMode::Alternate);
    if (!path) return;
    for (int i = 0; i < 2; ++i) {
      win32::GdipAddPathEllipse(path.get(), at[2 * i] + dx, at[2 * i + 1] + dy, sizes[i], sizes[i]);
    }
    FillWith(g, path.get(), col);
  });
}

void Canvas::FillRound(const Rect& r, double radius, Color c) {
  const RectF px = Px(r);
  if (!Visible(BoxOf(px)) || FillDirect(px, CornerPx(px, radius), nullptr, 0, c)) return;
  win32::GdipPath path = RoundPath(r, radius);
  FillWith(g_, path.get(), c);
}

void Canvas::FillRoundGradient(const Rect& r, double radius, Color c1, Color c2, bool vertical) {
  const RectF px = Px(r);
  if (!Visible(BoxOf(px))) return;
  const Color pair[] = {c1, c2};
  const Shade shade = StopsShade(px, vertical, pair, {});
  if (FillDirect(px, CornerPx(px, radius), nullptr, 0, c1, &shade)) return;
  win32::GdipPath path = RoundPath(r, radius);
  win32::GdipLineBrush brush = Gradient(Px(r), vertical, c1, c2);
  win32::GdipFillPath(g_, brush.get(), path.get());
}

void Canvas::FillRoundRing(const Rect& outer, double outerRadius, const Rect& inner, double innerRadius,
                           Color c) {
  if (!Visible(BoxOf(Px(outer))) || ClipInside(inner, innerRadius, 0)) return;
  const RectF o = Px(outer), i = Px(inner);
  if (FillDirect(o, CornerPx(o, outerRadius), &i, CornerPx(i, innerRadius), c)) return;
  win32::GdipPath path = RoundPath(outer, outerRadius);
  if (!path) return;
  AddRound(path.get(), inner, innerRadius);
  FillWith(g_, path.get(), c);
}

void Canvas::FillRoundStops(const Rect& r, double radius, std::span<const Color> colors,
                            std::span<const double> stops, bool vertical) {
  const RectF px = Px(r);
  if (colors.size() < 2 || !Visible(BoxOf(px))) return;
  const Shade shade = StopsShade(px, vertical, colors, stops);
  if (FillDirect(px, CornerPx(px, radius), nullptr, 0, colors.front(), &shade)) return;
  win32::GdipPath path = RoundPath(r, radius);
  win32::GdipLineBrush brush = StopsBrush(px, vertical, colors, stops);
  win32::GdipFillPath(g_, brush.get(), path.get());
}

void Canvas::Line(double x1, double y1, double x2, double y2, Color c, double width) {
  const double ends[] = {x1, y1, x2, y2};
  const Points lists[] = {ends};
  const float penPx = static_cast<float>(std::max(1.0, width * scale_));
  const Box box = PointsBox(lists, penPx);
  if (!Visible(box)) return;
  const float at[] = {S(x1), S(y1), S(x2), S(y2)}, sizes[] = {penPx};
  DrawShape('l', at, sizes, box, c, [&](win32::GpGraphics* g, Color col, float dx, float dy) {
    win32::GdipPen pen = Pen(col, width);
    win32::GdipDrawLine(g, pen.get(), at[0] + dx, at[1] + dy, at[2] + dx, at[3] + dy);
  });
}

SizeF Canvas::Measure(std::string_view text, const Font& font) {
  if (text.empty()) return {};
  // Fitting a label measures it at every size it tries, on every pass: the boxes are kept.
  std::string key = TextKey('m', text, font, kMeasureOpts, {}, 0);
  std::optional<RectF> box = fonts_.cache().measured(key);
  if (!box) {
    win32::GpFont* gdipFont = fonts_.get(font.Size, font.Weight);
    box = win32::GdipMeasureString(g_, text, gdipFont, kMeasureLayout, fonts_.format(kMeasureOpts));
    fonts_.cache().keepMeasure(std::move(key), *box);
  }
  return SizeF{box->Width / scale_, box->Height / scale_};
}

void Canvas::Polyline(Points points, Color c, double width) { StrokePoints('o', points, c, width); }

void Canvas::ResetClip() {
  clipBox_ = baseBox_;
  pixelClip_ = true;
  roundClip_.reset();
  polyClip_.reset();
  if (!baseClip_) {
    win32::GdipResetClip(g_);
    return;
  }
  win32::GdipSetClipRect(g_, static_cast<float>(baseClip_->X), static_cast<float>(baseClip_->Y),
                         static_cast<float>(baseClip_->W), static_cast<float>(baseClip_->H),
                         win32::CombineMode::Replace);
}

void Canvas::Shine(const Rect& r, double radius, double t, double bandW) {
  const double x = r.X - bandW + (r.W + bandW) * t;
  const float left = S(x);
  const float width = S(bandW);
  if (!Visible(BoxOf(Px(r))) || !Visible(Box{left, S(r.Y), left + width, S(r.Bottom())})) {
    ResetClip();
    return;
  }
  ClipRound(r, radius);
  win32::GdipLineBrush brush = win32::GdipCreateLineBrush(PointF(left - 1, 0), PointF(left + width + 1, 0),
                                                          kShineColors[0], kShineColors[2],
                                                          win32::WrapMode::TileFlipXY);
  if (brush) win32::GdipSetLinePresetBlend(brush.get(), kShineColors, kShineStops);
  win32::GdipFillRectangle(g_, brush.get(), left, S(r.Y), width, S(r.H));
  ResetClip();
}

void Canvas::StrokePolygon(Points points, Color c, double width) { StrokePoints('s', points, c, width); }

void Canvas::StrokePoints(char kind, Points points, Color c, double width) {
  const Points lists[] = {points};
  const float penPx = static_cast<float>(std::max(1.0, width * scale_));
  const Box box = PointsBox(lists, penPx);
  if (!Visible(box)) return;
  const std::vector<PointF> scaled = Scaled(points, scale_);
  if (scaled.size() < (kind == 's' ? 3u : 2u)) return;
  const float sizes[] = {penPx};
  DrawShape(kind, Floats(scaled), sizes, box, c, [&](win32::GpGraphics* g, Color col, float dx, float dy) {
    win32::GdipPath path = win32::GdipCreatePath(win32::FillMode::Alternate);
    if (!path) return;
    const std::vector<PointF> moved = Moved(scaled, dx, dy);
    if (kind == 's') {
      win32::GdipAddPathPolygon(path.get(), moved);
    } else {
      win32::GdipAddPathLines(path.get(), moved);
    }
    win32::GdipPen pen = Pen(col, width);
    win32::GdipDrawPath(g, pen.get(), path.get());
  });
}

void Canvas::StrokeRound(const Rect& r, double radius, Color c, double width) {
  const double penPx = std::max(1.0, width * scale_);
  if (!Visible(BoxOf(Px(r)))) return;
  // Nor is it drawn when the clip lies inside the part of r its outline and corners leave
  // alone, as under a widget inside a panel.
  if (ClipInside(r, radius, static_cast<float>(penPx))) return;
  // The outline is the ring between r and r inset by the pen, its corners following.
  const RectF outer = Px(r);
  const double penW = penPx / scale_;
  const RectF inner = Px(r.Inset(penW));
  if (inner.Width > 0 && inner.Height > 0 &&
      FillDirect(outer, CornerPx(outer, radius), &inner, CornerPx(inner, std::max(0.0, radius - penW)), c)) {
    return;
  }
  // Half the pen in design units comes off every side, so the outline stays inside r.
  const double inset = penPx / 2 / scale_;
  win32::GdipPath path = RoundPath(r.Inset(inset), std::max(0.0, radius - inset));
  win32::GdipPen pen = Pen(c, width);
  win32::GdipDrawPath(g_, pen.get(), path.get());
}

std::string Canvas::Fitted(win32::GpGraphics* g, std::string_view text, const RectF& layout, const Font& font,
                           const TextOpts& opts) {
  if (opts.NoTrim) return std::string(text);
  win32::GpFont* gdipFont = fonts_.get(font.Size, font.Weight);
  win32::GpStringFormat* format = fonts_.format(kMeasureOpts);
  const WidthOf width = [&](std::string_view s) {
    return static_cast<double>(win32::GdipMeasureString(g, s, gdipFont, kMeasureLayout, format).Width);
  };
  // Lines of one font are all as high, whatever their glyphs.
  const double lineH =
      opts.Wrap ? static_cast<double>(win32::GdipMeasureString(g, "A", gdipFont, kMeasureLayout, format).Height) : 0;
  return FitText(text, layout.Width, layout.Height, lineH, opts, width);
}

void Canvas::Text(std::string_view text, const Rect& r, const Font& font, Color c, const TextOpts& opts) {
  if (text.empty() || !Visible(TextBox(text, r, font, opts, 0))) return;
  auto draw = [&](win32::GpGraphics* g, const RectF& layout, Color col) {
    const std::string shown = Fitted(g, text, layout, font, opts);
    win32::GdipSolidFill brush = win32::GdipCreateSolidFill(col.ARGB);
    win32::GdipDrawString(g, shown, fonts_.get(font.Size, font.Weight), layout, fonts_.format(opts), brush.get());
  };
  if (!opts.NoTrim && TextCoverDirect(TextKey('s', text, font, opts, {}, 0), Px(r), font.Size, c, draw)) return;
  draw(g_, Px(r), c);
}

void Canvas::TextGradient(std::string_view text, const Rect& r, const Font& font, Color top, Color bottom,
                          const TextOpts& opts) {
  if (text.empty() || !Visible(TextBox(text, r, font, opts, 0))) return;
  auto draw = [&](win32::GpGraphics* g, const RectF& layout) {
    const std::string shown = Fitted(g, text, layout, font, opts);
    win32::GdipLineBrush brush = Gradient(layout, true, top, bottom);
    win32::GdipDrawString(g, shown, fonts_.get(font.Size, font.Weight), layout, fonts_.format(opts), brush.get());
  };
  if (!opts.NoTrim &&
      TextDirect(TextKey('g', text, font, opts, {top.ARGB, bottom.ARGB}, 0), Px(r), font.Size, draw)) {
    return;
  }
  draw(g_, Px(r));
}

void Canvas::TextOutlined(std::string_view text, const Rect& r, const Font& font, Color fill, Color outline,
                          double width, const TextOpts& opts) {
  if (text.empty() || !Visible(TextBox(text, r, font, opts, std::max(0.0, width)))) return;
  auto draw = [&](win32::GpGraphics* g, const RectF& at) {
    const std::string shown = Fitted(g, text, at, font, opts);
    // Winding, so that overlapping glyph contours fill instead of cancelling.
    win32::GdipPath path = win32::GdipCreatePath(win32::FillMode::Winding);
    if (!path) return;
    const win32::FontStyle style = IsBold(font.Weight) ? win32::FontStyle::Bold : win32::FontStyle::Regular;
    // Wine's path text ignores the line alignment and always sits at the top of its rect
    // (about 18 pixels above drawn text in a 60-pixel rect at 21 pixels), so the lines are
    // placed here: measured as laid out at the top, then moved down as drawn text would be.
    // Under Windows this gives the same place as its own alignment.
    TextOpts top = opts;
    top.V = Align::Near;
    win32::GpStringFormat* format = fonts_.format(top);
    RectF layout = at;
    if (opts.V == Align::Center || opts.V == Align::Far) {
      const RectF box = win32::GdipMeasureString(g, shown, fonts_.get(font.Size, font.Weight),
                                                 RectF(0, 0, layout.Width, 100000), format);
      const float bottom = layout.Y + layout.Height;
      const float spare = layout.Height - box.Height;
      layout.Y += opts.V == Align::Center ? spare / 2 : spare;
      layout.Height = std::max(box.Height, bottom - layout.Y);
    }
    win32::GdipAddPathString(path.get(), shown, fonts_.family(font.Weight), style, S(font.Size), layout, format);
    if (width > 0) {
      // Twice the width: the fill covers the inner half of the stroke.
      win32::GdipPen pen = Pen(outline, 2 * width);
      win32::GdipDrawPath(g, pen.get(), path.get());
    }
    win32::GdipSolidFill brush = win32::GdipCreateSolidFill(fill.ARGB);
    win32::GdipFillPath(g, brush.get(), path.get());
  };
  const double w = std::max(0.0, width);
  if (!opts.NoTrim &&
      TextDirect(TextKey('o', text, font, opts, {fill.ARGB, outline.ARGB}, w), Px(r), font.Size + w, draw)) {
    return;
  }
  draw(g_, Px(r));
}

}  // namespace ui
